// Replays inputs through a fuzz target without libFuzzer: the tests that run
// the corpora on every build of the tests (under ASan and UBSan in the
// sanitizer build), linked with the catalog reader's target and with the key
// target. Each argument is an input file or a folder of them; the target
// aborts on the first input that breaks it.
//
// Usage: catalog_reader_replay PATH...   key_replay PATH...
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

int main(int argc, char** argv) {
    namespace fs = std::filesystem;
    std::vector<fs::path> inputs;
    for (int i = 1; i < argc; ++i) {
        fs::path given(argv[i]);
        if (fs::is_directory(given)) {
            for (const fs::directory_entry& entry : fs::directory_iterator(given))
                if (entry.is_regular_file()) inputs.push_back(entry.path());
        } else {
            inputs.push_back(given);
        }
    }
    std::sort(inputs.begin(), inputs.end());
    if (inputs.empty()) {
        std::cerr << argv[0] << ": no inputs\n";
        return 1;
    }
    // The target's files go to a folder of this run, removed afterwards, on
    // a memory file system where there is one (every catalog written is
    // flushed to the disk).
    std::error_code ec;
    fs::path base = fs::is_directory("/dev/shm", ec) ? fs::path("/dev/shm") : fs::temp_directory_path();
    fs::path work = base / ("tavix-replay-" + std::to_string(std::random_device{}()));
    fs::create_directories(work);
    setenv("TAVIX_FUZZ_DIR", work.c_str(), 1);
    for (const fs::path& input : inputs) {
        std::ifstream in(input, std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (!in && !in.eof()) {
            std::cerr << argv[0] << ": cannot read " << input << "\n";
            return 1;
        }
        LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    }
    fs::remove_all(work, ec);
    std::cout << argv[0] << ": replayed " << inputs.size() << " inputs\n";
    return 0;
}
