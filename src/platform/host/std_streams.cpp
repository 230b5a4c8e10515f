#include "platform/host/std_streams.h"

#include <cerrno>
#include <csignal>
#include <ctime>
#include <fcntl.h>
#include <string>
#include <unistd.h>

#include "platform/host/cp437.h"
#include "platform/host/io_result.h"

namespace {

// A block of this size is written at once: few system calls for a long
// result, and little held back from a reader that reads as it goes.
constexpr size_t kBlockSize = 64 * 1024;

struct Stream {
    int fd;
    std::string buffer;
    StreamState state = StreamState::Good;
    int failureCode = kDosOk;
    bool failureAccepted = false;
};

Stream streams[2] = {{STDOUT_FILENO, {}}, {STDERR_FILENO, {}}};

Stream& streamOf(StdStream stream) { return streams[stream == StdStream::Out ? 0 : 1]; }

void writeBytes(Stream& s, std::string_view bytes) {
    size_t done = 0;
    while (done < bytes.size() && s.state == StreamState::Good) {
        ssize_t n = writeWithoutSigpipe(s.fd, bytes.data() + done, bytes.size() - done);
        if (n > 0) {
            done += static_cast<size_t>(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            int error = n < 0 ? errno : EIO;
            s.state = error == EPIPE ? StreamState::ReaderGone : StreamState::Failed;
            s.failureCode = dosCodeFromErrno(error);
        }
    }
}

void writeOut(Stream& s) {
    writeBytes(s, s.buffer);
    s.buffer.clear();
}

}  // namespace

ssize_t writeWithoutSigpipe(int fd, const char* data, size_t length) {
    sigset_t pipeOnly, previous;
    sigemptyset(&pipeOnly);
    sigaddset(&pipeOnly, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipeOnly, &previous);
    ssize_t n = write(fd, data, length);
    int error = errno;
    // The signal is raised whenever the reader was gone: for a write that
    // failed with EPIPE, and for one that ended part done because the reader
    // left while it waited for room. Held back here, it was not pending
    // before the write (it would have been delivered), so whatever is
    // pending now is this write's and is taken before the mask is restored.
    if (!sigismember(&previous, SIGPIPE)) {
        sigset_t pending;
        if (sigpending(&pending) == 0 && sigismember(&pending, SIGPIPE)) {
            timespec noWait{0, 0};
            while (sigtimedwait(&pipeOnly, nullptr, &noWait) > 0) {
            }
        }
    }
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    errno = error;
    return n;
}

void stdWrite(StdStream stream, std::string_view text) {
    Stream& s = streamOf(stream);
    if (s.state != StreamState::Good) return;
    if (stream == StdStream::Err) {
        appendUtf8ControlGlyphs(s.buffer, text);
        writeOut(s);
        return;
    }
    if (text.size() >= kBlockSize) {
        // A block of its own: written as it stands, not copied first.
        writeOut(s);
        writeBytes(s, text);
        return;
    }
    s.buffer.append(text);
    if (s.buffer.size() >= kBlockSize) writeOut(s);
}

void stdWriteControls(StdStream stream, std::string_view codes) {
    Stream& s = streamOf(stream);
    if (s.state != StreamState::Good) return;
    s.buffer.append(codes);
    if (stream == StdStream::Err || s.buffer.size() >= kBlockSize) writeOut(s);
}

void stdFlush(StdStream stream) {
    Stream& s = streamOf(stream);
    if (s.state == StreamState::Good) {
        writeOut(s);
    } else {
        s.buffer.clear();
    }
}

StreamState stdState(StdStream stream) { return streamOf(stream).state; }

int stdFailureCode(StdStream stream) { return streamOf(stream).failureCode; }

bool stdIsTerminal(StdStream stream) { return isatty(streamOf(stream).fd) == 1; }

void acceptStdFailure(StdStream stream) { streamOf(stream).failureAccepted = true; }

int finishStdStreams(int status) {
    stdFlush(StdStream::Out);
    Stream& out = streamOf(StdStream::Out);
    if (out.failureAccepted) {
        stdFlush(StdStream::Err);
        return status;
    }
    if (out.state == StreamState::Failed) {
        std::string message = "tavix: standard output: ";
        message += dosErrorText(out.failureCode);
        message += '\n';
        stdWrite(StdStream::Err, message);
    }
    stdFlush(StdStream::Err);
    return out.state == StreamState::Good ? status : 2;
}

void guardStdDescriptors() {
    for (int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
        if (fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
        // The lowest free number is this one: the ones below are open.
        int null = open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
        if (null >= 0 && null != fd) close(null);
        if (fd == STDIN_FILENO) continue;
        Stream& s = streamOf(fd == STDOUT_FILENO ? StdStream::Out : StdStream::Err);
        s.state = StreamState::Failed;
        s.failureCode = dosCodeFromErrno(EBADF);
    }
}

void resetStdStreams() {
    streams[0].fd = STDOUT_FILENO;
    streams[1].fd = STDERR_FILENO;
    for (Stream& s : streams) {
        s.buffer.clear();
        s.state = StreamState::Good;
        s.failureCode = kDosOk;
        s.failureAccepted = false;
    }
}

void redirectStdStream(StdStream stream, int fd) { streamOf(stream).fd = fd; }
