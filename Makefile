# Zarvine: the two commands are `make demo` and `make test`.
PREFIX ?= /usr/local
JOBS ?= $(shell nproc)
BUILD := build
ASAN_BUILD := build-asan
BUILD_PACKAGES := cmake g++ make libgtest-dev libgmock-dev libansilove-dev
FUZZ_PACKAGES := cmake make clang libclang-rt-14-dev
TEST_PACKAGES := $(BUILD_PACKAGES) tmux $(FUZZ_PACKAGES) libpng-dev chromium fonts-dejavu-core
BENCH_PACKAGES := $(BUILD_PACKAGES) libbenchmark-dev

.PHONY: all build demo test install clean deps-build deps-test bench fuzz

all: build

deps-build:
	@scripts/ensure-packages $(BUILD_PACKAGES)

deps-test:
	@scripts/ensure-packages $(TEST_PACKAGES)

build: deps-build
	@cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZARVINE_WERROR=ON >/dev/null
	@cmake --build $(BUILD) -j $(JOBS)

demo: build
	@scripts/demo $(BUILD)

test: deps-test build
	@cd $(BUILD) && ctest --output-on-failure -j $(JOBS)
	@cmake -S . -B $(ASAN_BUILD) -DCMAKE_BUILD_TYPE=Debug -DZARVINE_WERROR=ON -DZARVINE_SANITIZE=ON >/dev/null
	@cmake --build $(ASAN_BUILD) -j $(JOBS)
	@cd $(ASAN_BUILD) && ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
		ctest --output-on-failure -j $(JOBS)
	@scripts/fuzz smoke

# Generation runs beside `cat USERS.DAT > /dev/null` and the bare reader, warm and cold, at 1,000,
# 10,000 and 200,000 users (and 1,000,000 with BENCH_MILLION=1; BENCH_RUNS=N pairs per state, at
# least 21), then the micro-benchmarks.
bench:
	@scripts/ensure-packages $(BENCH_PACKAGES)
	@scripts/bench build-bench

# Every fuzz target side by side for FUZZ_SECONDS (default 180) seconds.
fuzz:
	@scripts/ensure-packages $(FUZZ_PACKAGES)
	@scripts/fuzz run

install: build
	install -d $(DESTDIR)$(PREFIX)/bin
	install -m 755 $(BUILD)/src/run/zarvine $(BUILD)/tools/zarvine-view $(DESTDIR)$(PREFIX)/bin/

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) demo-bbs build-bench build-fuzz
