# The two commands of the README: `make run` and `make test`.
JOBS ?= $(shell nproc 2>/dev/null || echo 4)
CMAKE ?= cmake

.PHONY: run build test test-normal test-sanitize deps bench-catalog bench-scan bench-browse fuzz clean

# Packages a fresh Debian machine may lack; installed only when missing.
DEPS_PKGS = g++ cmake make libncurses-dev libgtest-dev tmux
deps:
	@missing=""; for p in $(DEPS_PKGS); do dpkg -s $$p >/dev/null 2>&1 || missing="$$missing $$p"; done; \
	if [ -n "$$missing" ]; then \
	  echo "installing:$$missing"; \
	  SUDO=$$( [ "$$(id -u)" = 0 ] || echo sudo ); \
	  $$SUDO apt-get update -qq && $$SUDO apt-get install -y -qq $$missing; \
	fi

build: deps
	@$(CMAKE) -S . -B build -DCMAKE_BUILD_TYPE=Release -DTAVIX_TESTS=OFF >/dev/null
	@$(CMAKE) --build build -j $(JOBS) --target tavix

run: build
	./build/tavix $(ARGS)

test-normal: deps
	$(CMAKE) -S . -B build-test -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
	$(CMAKE) --build build-test -j $(JOBS)
	cd build-test && ctest --output-on-failure -j $(JOBS)

test-sanitize: deps
	$(CMAKE) -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DTAVIX_SANITIZE=ON >/dev/null
	$(CMAKE) --build build-asan -j $(JOBS)
	cd build-asan && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 ctest --output-on-failure -j $(JOBS)

test: test-normal test-sanitize

# Reading volumes on large synthetic trees against find and ncdu (built once
# under BENCH_DIR, default /tmp/tavix-scan-bench; about 1.2 million files).
bench-scan: deps
	@command -v ncdu >/dev/null 2>&1 || { SUDO=$$( [ "$$(id -u)" = 0 ] || echo sudo ); \
	  $$SUDO apt-get update -qq && $$SUDO apt-get install -y -qq ncdu; }
	$(CMAKE) -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DTAVIX_TESTS=OFF >/dev/null
	$(CMAKE) --build build-bench -j $(JOBS) --target scan_bench
	./build-bench/scan_bench $(BENCH_DIR)

clean:
	rm -rf build build-test build-asan build-bench build-fuzz
