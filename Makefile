# The two commands of the README: `make run` and `make test`; and the
# program installed: `make install`, `make uninstall`, `make deb`.
JOBS ?= $(shell nproc 2>/dev/null || echo 4)
CMAKE ?= cmake
# Make's own "Entering directory" lines, here and in the builds it runs,
# would only stand around the program's output.
MAKEFLAGS += --no-print-directory

.PHONY: run build test test-normal test-sanitize test-clang test-tsan deps bench-deps bench-catalog bench-scan bench-browse bench-print bench-find fuzz fuzz-build fuzz-keys fuzz-keys-build fuzz-archives fuzz-archives-build clean install install-files uninstall deb fresh-debian-check test-tidy

# Packages a fresh Debian machine may lack; installed only when missing:
# the compilers and build tools, the libraries the program links (ncurses,
# libarchive, libblkid), the test framework and tmux for the tests, groff
# and man-db for the manual page's check, dpkg-dev for `make deb`, clang-tidy
# for the static analysis, e2fsprogs for the tests' ext4 disk images; and the tools the archive tests make their
# archives with and compare against (zip and zipinfo, 7z, genisoimage and
# isoinfo, gcab, cpio, the compressors of tar, Python's zipfile and tarfile).
DEPS_PKGS = g++ clang cmake make pkg-config libncurses-dev libarchive-dev libblkid-dev libgtest-dev tmux \
	groff-base man-db dpkg-dev clang-tidy e2fsprogs \
	zip unzip p7zip-full genisoimage gcab cpio bzip2 xz-utils zstd python3
deps:
	@missing=""; for p in $(DEPS_PKGS); do dpkg -s $$p >/dev/null 2>&1 || missing="$$missing $$p"; done; \
	if [ -n "$$missing" ]; then \
	  echo "installing:$$missing"; \
	  SUDO=$$( [ "$$(id -u)" = 0 ] || echo sudo ); \
	  $$SUDO apt-get update -qq && $$SUDO apt-get install -y -qq $$missing; \
	fi

# The program alone; a warning of another compiler never stops `make run`.
# The build says nothing unless it fails (then its output is shown), so
# that `make run` prints only the program.
build: deps
	@mkdir -p build
	@[ -x build/tavix ] || echo "building build/tavix (a few minutes the first time)..." >&2
	@{ $(CMAKE) -S . -B build -DCMAKE_BUILD_TYPE=Release -DTAVIX_TESTS=OFF -DTAVIX_WERROR=OFF -DTAVIX_CHECKS=OFF && \
	   $(CMAKE) --build build -j $(JOBS) --target tavix; } >build/build.log 2>&1 || \
	 { cat build/build.log >&2; echo "the build failed (its output is in build/build.log)" >&2; exit 1; }

run: build
	@./build/tavix $(ARGS)

# Installing: the program, its manual page and its bash completion, under
# PREFIX (and DESTDIR, for staging); `make uninstall` removes exactly those.
PREFIX ?= /usr/local
BINDIR = $(PREFIX)/bin
MANDIR = $(PREFIX)/share/man/man1
COMPLETIONDIR = $(PREFIX)/share/bash-completion/completions
INSTALL_BINARY ?= build/tavix
INSTALLED_FILES = $(DESTDIR)$(BINDIR)/tavix $(DESTDIR)$(MANDIR)/tavix.1 $(DESTDIR)$(COMPLETIONDIR)/tavix

# `sudo make install` after a build of one's own installs that build: root
# building in another user's build folder would leave files there that the
# user can no longer write.
install:
	@if [ "$$(id -u)" = 0 ] && [ -d build ] && [ "$$(stat -c %u build)" != 0 ]; then \
	  [ -x $(INSTALL_BINARY) ] || { echo "build the program first, as the owner of build/: make build" >&2; exit 1; }; \
	else $(MAKE) build; fi
	@$(MAKE) install-files

# The files alone, from INSTALL_BINARY as it is (for `make deb` and the test
# of this target).
install-files:
	install -D -m 0755 $(INSTALL_BINARY) $(DESTDIR)$(BINDIR)/tavix
	install -D -m 0644 dist/tavix.1 $(DESTDIR)$(MANDIR)/tavix.1
	install -D -m 0644 dist/tavix.bash $(DESTDIR)$(COMPLETIONDIR)/tavix

uninstall:
	rm -f $(INSTALLED_FILES)

# The Debian package of the release build, made by dpkg-deb with the
# dependencies that dpkg-shlibdeps finds: build-deb/tavix_VERSION_ARCH.deb.
VERSION = $(shell awk '/^project/ { for (i = 1; i < NF; i++) if ($$i == "VERSION") print $$(i + 1) }' CMakeLists.txt)
deb: build
	@rm -rf build-deb/root
	@$(MAKE) install-files DESTDIR=$(CURDIR)/build-deb/root PREFIX=/usr >/dev/null
	@dist/make-deb build-deb/root $(VERSION) build-deb

# A fresh Debian 12 root (debootstrap, as root, with the network) that gets
# through the README's commands and installs the package: by hand, never by
# `make test` (it takes minutes). FRESH_ROOT is where the root is made.
FRESH_ROOT ?= /var/tmp/tavix-fresh-debian
fresh-debian-check:
	dist/fresh-debian-check $(FRESH_ROOT)

test-normal: deps
	$(CMAKE) -S . -B build-test -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTAVIX_CHECKS=ON >/dev/null
	$(CMAKE) --build build-test -j $(JOBS)
	cd build-test && ctest --output-on-failure -j $(JOBS)

test-sanitize: deps
	$(CMAKE) -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DTAVIX_SANITIZE=ON -DTAVIX_CHECKS=ON >/dev/null
	$(CMAKE) --build build-asan -j $(JOBS)
	cd build-asan && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 ctest --output-on-failure -j $(JOBS)

# The same suite built by clang, warnings as errors as in the two builds above.
test-clang: deps
	$(CMAKE) -S . -B build-clang -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ -DTAVIX_CHECKS=ON >/dev/null
	$(CMAKE) --build build-clang -j $(JOBS)
	cd build-clang && ctest --output-on-failure -j $(JOBS)

# The tests of the directory walk, its read-ahead threads, their pool and
# the stock of the catalog's memory (with the archives they list) and the
# scanner, and of the catalog file's stream, whose trailer
# a thread reads, under ThreadSanitizer (only those: the rest of the program
# has one thread).
TSAN_TESTS = DirScanner|DirWalk|DirSearch|ReadAhead|AheadPool|HugeBlocks|ReadDisks|ReadCommand|ListedArchive|CatalogStream
test-tsan: deps
	$(CMAKE) -S . -B build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTAVIX_TSAN=ON -DTAVIX_CHECKS=ON >/dev/null
	$(CMAKE) --build build-tsan -j $(JOBS) --target tavix_tests tavix
	cd build-tsan && TSAN_OPTIONS="halt_on_error=1 suppressions='$(CURDIR)/.ci/tsan-suppressions'" ctest --output-on-failure -j $(JOBS) -R '$(TSAN_TESTS)'

# The static analysis: clang-tidy with the checks of .clang-tidy on every
# source file, by the compile commands of a clang configuration (nothing is
# built); a finding fails it.
test-tidy: deps
	$(CMAKE) -S . -B build-tidy -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ -DTAVIX_CHECKS=ON \
	  -DCMAKE_EXPORT_COMPILE_COMMANDS=ON >/dev/null
	JOBS=$(JOBS) .ci/static-analysis build-tidy

test: test-normal test-sanitize test-clang test-tsan test-tidy

# The benchmarks compare against ncdu and gdu: installed here only where missing.
BENCH_PKGS = ncdu gdu
bench-deps: deps
	@missing=""; for p in $(BENCH_PKGS); do command -v $$p >/dev/null 2>&1 || missing="$$missing $$p"; done; \
	if [ -n "$$missing" ]; then \
	  SUDO=$$( [ "$$(id -u)" = 0 ] || echo sudo ); \
	  $$SUDO apt-get update -qq && $$SUDO apt-get install -y -qq $$missing; \
	fi

# The browsing benchmark: a catalog of 1,000,000 entries, in a Release build.
bench-browse: deps
	@$(CMAKE) -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DTAVIX_TESTS=OFF -DTAVIX_CHECKS=OFF >/dev/null
	@$(CMAKE) --build build-bench -j $(JOBS) --target browse_bench
	./build-bench/browse_bench

# The printing benchmark: a catalog of 1,000,000 entries listed into a file
# and to the printer, in a Release build.
bench-print: deps
	@$(CMAKE) -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DTAVIX_TESTS=OFF -DTAVIX_CHECKS=OFF >/dev/null
	@$(CMAKE) --build build-bench -j $(JOBS) --target print_bench
	./build-bench/print_bench $(BENCH_ARGS)

# The find benchmark: tavix find and list over catalogs of 1,000,000 entries
# (without comments, with a comment on each, with a long name on every
# other), from start to exit, beside grep -c over the same names, in a
# Release build; BENCH_ARGS="--before OTHER-TAVIX" adds a column for another
# build of the program.
bench-find: deps
	@$(CMAKE) -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DTAVIX_TESTS=OFF -DTAVIX_CHECKS=OFF >/dev/null
	@$(CMAKE) --build build-bench -j $(JOBS) --target tavix find_bench
	./build-bench/find_bench ./build-bench/tavix $(BENCH_ARGS)

# The catalog benchmark: writing and reading a catalog of 1,000,000 entries,
# against ncdu exporting and importing the same tree as JSON; first with
# short names only, then with half of the files' long names.
bench-catalog: bench-deps
	@$(CMAKE) -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DTAVIX_TESTS=OFF -DTAVIX_CHECKS=OFF >/dev/null
	@$(CMAKE) --build build-bench -j $(JOBS) --target catalog_bench
	./build-bench/catalog_bench --short-names $(BENCH_ARGS)
	./build-bench/catalog_bench $(BENCH_ARGS)

# The catalog reader under libFuzzer with ASan and UBSan (clang). `make fuzz`
# runs it for FUZZ_SECONDS; inputs that fail are kept in build-fuzz/.
FUZZ_SECONDS ?= 60
FUZZ_MAX_LEN ?= 16384
FUZZ_CXX ?= clang++
FUZZ_FLAGS = -std=c++20 -O1 -g -fno-omit-frame-pointer -fsanitize=address,undefined -fno-sanitize-recover=all \
	-Isrc -I. -DTAVIX_VERSION='"fuzz"' -DTAVIX_CHECKS=1 $(shell pkg-config --cflags ncursesw libarchive blkid 2>/dev/null)
FUZZ_LIBS = $(shell pkg-config --libs ncursesw libarchive blkid 2>/dev/null || echo -lncursesw -larchive -lblkid)
FUZZ_SOURCES = $(filter-out src/shell/main.cpp,$(shell find src testing -name '*.cpp'))
FUZZ_OBJECTS = $(patsubst %.cpp,build-fuzz/obj/%.o,$(FUZZ_SOURCES))

build-fuzz/obj/%.o: %.cpp
	@mkdir -p $(dir $@)
	$(FUZZ_CXX) $(FUZZ_FLAGS) -fsanitize=fuzzer-no-link -MMD -MP -c $< -o $@

build-fuzz/catalog_reader_fuzz: fuzz/catalog_reader_fuzz.cpp $(FUZZ_OBJECTS)
	$(FUZZ_CXX) $(FUZZ_FLAGS) -fsanitize=fuzzer -MMD -MP $< $(FUZZ_OBJECTS) $(FUZZ_LIBS) -o $@

build-fuzz/key_fuzz: fuzz/key_fuzz.cpp $(FUZZ_OBJECTS)
	$(FUZZ_CXX) $(FUZZ_FLAGS) -fsanitize=fuzzer -MMD -MP $< $(FUZZ_OBJECTS) $(FUZZ_LIBS) -o $@

build-fuzz/archive_reader_fuzz: fuzz/archive_reader_fuzz.cpp $(FUZZ_OBJECTS)
	$(FUZZ_CXX) $(FUZZ_FLAGS) -fsanitize=fuzzer -MMD -MP $< $(FUZZ_OBJECTS) $(FUZZ_LIBS) -o $@

-include $(FUZZ_OBJECTS:.o=.d) build-fuzz/catalog_reader_fuzz.d build-fuzz/key_fuzz.d build-fuzz/archive_reader_fuzz.d

fuzz-build: build-fuzz/catalog_reader_fuzz

fuzz: fuzz-build
	@mkdir -p build-fuzz/corpus
	@work=$$( [ -d /dev/shm ] && echo /dev/shm || echo /tmp )/tavix-fuzz-$$$$; \
	TAVIX_FUZZ_DIR=$$work ./build-fuzz/catalog_reader_fuzz -max_total_time=$(FUZZ_SECONDS) -max_len=$(FUZZ_MAX_LEN) \
	  -timeout=10 -rss_limit_mb=4096 -artifact_prefix=build-fuzz/ build-fuzz/corpus fuzz/corpus; \
	status=$$?; rm -rf $$work; exit $$status

# The whole program driven by random keys under libFuzzer with ASan and UBSan
# (clang), on fixture catalogs and fixture drives made in a folder of the
# run. `make fuzz-keys` runs it for FUZZ_SECONDS (in FUZZ_JOBS processes side
# by side when more than one); new inputs go to build-fuzz/key-corpus,
# failing ones to build-fuzz/.
FUZZ_KEYS_MAX_LEN ?= 600
FUZZ_JOBS ?= 1
fuzz-keys-build: build-fuzz/key_fuzz

fuzz-keys: fuzz-keys-build
	@mkdir -p build-fuzz/key-corpus
	@work=$$( [ -d /dev/shm ] && echo /dev/shm || echo /tmp )/tavix-keyfuzz-$$$$; mkdir -p $$work; \
	TAVIX_FUZZ_DIR=$$work ./build-fuzz/key_fuzz -max_total_time=$(FUZZ_SECONDS) -max_len=$(FUZZ_KEYS_MAX_LEN) \
	  -timeout=20 -rss_limit_mb=4096 -dict=fuzz/keys.dict $(if $(filter-out 1,$(FUZZ_JOBS)),-fork=$(FUZZ_JOBS)) \
	  -artifact_prefix=build-fuzz/ build-fuzz/key-corpus fuzz/key-corpus; \
	status=$$?; rm -rf $$work; exit $$status

# The archive reader under libFuzzer with ASan and UBSan (clang): each input
# an archive under one of the extensions read, as a volume of its own. `make
# fuzz-archives` runs it for FUZZ_SECONDS (in FUZZ_JOBS processes side by
# side when more than one), from the corpus fuzz/make-archive-corpus made;
# new inputs go to build-fuzz/archive-corpus, failing ones to build-fuzz/.
FUZZ_ARCHIVE_MAX_LEN ?= 131072
fuzz-archives-build: build-fuzz/archive_reader_fuzz

fuzz-archives: fuzz-archives-build
	@mkdir -p build-fuzz/archive-corpus
	@work=$$( [ -d /dev/shm ] && echo /dev/shm || echo /tmp )/tavix-archivefuzz-$$$$; mkdir -p $$work; \
	TAVIX_FUZZ_DIR=$$work ./build-fuzz/archive_reader_fuzz -max_total_time=$(FUZZ_SECONDS) -max_len=$(FUZZ_ARCHIVE_MAX_LEN) \
	  -timeout=20 -rss_limit_mb=4096 $(if $(filter-out 1,$(FUZZ_JOBS)),-fork=$(FUZZ_JOBS)) \
	  -artifact_prefix=build-fuzz/ build-fuzz/archive-corpus fuzz/archive-corpus; \
	status=$$?; rm -rf $$work; exit $$status

# Reading volumes on large synthetic trees against find, ncdu and gdu (built
# once under BENCH_DIR, default /tmp/tavix-scan-bench; about 1.2 million
# files), warm and, as root, cold: first as a user waits for it, the real
# program read through the screen in tmux on all processors and on 8, 4 and
# 2 (taskset), with the automatic pool and fixed sizes (BENCH_SIZES, default
# 1,2,4,8,16,32,64), beside gdu and the read in the bench's own process, and
# where the time between the two goes; then in the bench's process on the
# processors it is started on (`taskset -c 0-9 make bench-scan`), and on the
# first of them alone. BENCH_ARGS=--screen-only stops after the first part.
# Then the archives: 10,000 small zips and a .tar.gz of 1 GB against zipinfo
# and tar -tvf (built once under BENCH_DIR/archives).
bench-scan: bench-deps
	$(CMAKE) -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DTAVIX_TESTS=OFF -DTAVIX_CHECKS=OFF >/dev/null
	$(CMAKE) --build build-bench -j $(JOBS) --target scan_bench archive_bench tavix
	./build-bench/scan_bench --tavix ./build-bench/tavix $(BENCH_ARGS) $(BENCH_DIR)
	./build-bench/archive_bench $(BENCH_DIR)

clean:
	rm -rf build build-test build-asan build-clang build-tsan build-tidy build-bench build-fuzz build-deb
