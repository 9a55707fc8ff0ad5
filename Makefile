# Zarvine: the two commands are `make demo` and `make test`.
PREFIX ?= /usr/local
JOBS ?= $(shell nproc)
BUILD := build
ASAN_BUILD := build-asan
# What `make install` and `make deb` build: the programs alone, no tests.
RELEASE_BUILD := build-release
BUILD_PACKAGES := cmake g++ make libgtest-dev libgmock-dev libansilove-dev
FUZZ_PACKAGES := cmake make clang libclang-rt-14-dev
DEB_PACKAGES := cmake g++ make libansilove-dev dpkg-dev
TEST_PACKAGES := $(BUILD_PACKAGES) tmux $(FUZZ_PACKAGES) libpng-dev chromium fonts-dejavu-core libbenchmark-dev \
	groff-base man-db systemd lintian $(DEB_PACKAGES)
BENCH_PACKAGES := $(BUILD_PACKAGES) libbenchmark-dev time
STEP := scripts/step

.PHONY: all build demo test install deb clean deps-build deps-test deps-deb bench bench-against fuzz release

all: build

deps-build:
	@scripts/ensure-packages $(BUILD_PACKAGES)

deps-test:
	@scripts/ensure-packages $(TEST_PACKAGES)

deps-deb:
	@scripts/ensure-packages $(DEB_PACKAGES)

build: deps-build
	@$(STEP) "configure ($(BUILD))" cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZARVINE_WERROR=ON
	@$(STEP) "build ($(BUILD))" cmake --build $(BUILD) -j $(JOBS)

demo: build
	@scripts/demo $(BUILD)

test: deps-test build
	@$(STEP) --summary "run the tests ($(BUILD))" sh -c 'cd $(BUILD) && ctest --output-on-failure -j $(JOBS)'
	@$(STEP) "configure ($(ASAN_BUILD), AddressSanitizer and UBSan)" cmake -S . -B $(ASAN_BUILD) \
		-DCMAKE_BUILD_TYPE=Debug -DZARVINE_WERROR=ON -DZARVINE_SANITIZE=ON -DZARVINE_BENCH=ON
	@$(STEP) "build ($(ASAN_BUILD))" cmake --build $(ASAN_BUILD) -j $(JOBS)
	@$(STEP) --summary "run the tests ($(ASAN_BUILD))" sh -c 'cd $(ASAN_BUILD) && \
		ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
		ctest --output-on-failure -j $(JOBS)'
	@$(STEP) "fuzz smoke (every target on its seeds and regressions)" scripts/fuzz smoke
	@$(STEP) "coverage (a run over files in memory runs the lines a run over the host's files does)" \
		env JOBS=$(JOBS) scripts/compare-coverage
	@$(STEP) "manual pages (groff -ww, the text as man shows it, the options of --help)" scripts/check-man-pages
	@$(STEP) "Debian package (build, contents, metadata, lintian, packaged programs)" scripts/check-deb
	@echo "make test: all passed"

# Generation runs beside `cat USERS.DAT > /dev/null` and the bare reader, warm and cold, at 1,000,
# 10,000 and 200,000 users (and 1,000,000 with BENCH_MILLION=1; BENCH_RUNS=N pairs per state, at
# least 21), period runs beside their floors (and their peak at 1,000,000 users with
# BENCH_MILLION=1; BENCH_PERIODS_ONLY=1 runs them alone), then the micro-benchmarks.
bench:
	@scripts/ensure-packages $(BENCH_PACKAGES)
	@scripts/bench build-bench

# This tree's zarvine held to REV's (any commit: make bench-against REV=5430e44), side by side on
# demo BBSes of 200,000 users in every layout: callgrind's instructions and warm and cold
# wall-clock, paired, for the all-time run and two period runs; a table of ratios new/old.
bench-against:
	@test -n "$(REV)" || { echo "make bench-against: say which commit, as in REV=5430e44" >&2; exit 2; }
	@scripts/ensure-packages $(BENCH_PACKAGES) valgrind
	@JOBS=$(JOBS) scripts/bench-against "$(REV)"

# Every fuzz target side by side for FUZZ_SECONDS (default 180) seconds.
fuzz:
	@scripts/ensure-packages $(FUZZ_PACKAGES)
	@scripts/fuzz run

# The programs alone, optimised, without the tests. -O2, not CMake's -O3: GCC 12 gives a false
# -Wrestrict warning at -O3. Hardened as Debian builds its packages: a stack protector, and the
# relocations read-only and bound at start.
release: deps-deb
	@$(STEP) "configure ($(RELEASE_BUILD))" cmake -S . -B $(RELEASE_BUILD) -DCMAKE_BUILD_TYPE=Release \
		"-DCMAKE_CXX_FLAGS_RELEASE=-O2 -DNDEBUG -fstack-protector-strong" \
		"-DCMAKE_EXE_LINKER_FLAGS=-Wl,-z,relro,-z,now" -DZARVINE_TESTS=OFF -DZARVINE_WERROR=ON
	@$(STEP) "build ($(RELEASE_BUILD))" cmake --build $(RELEASE_BUILD) -j $(JOBS) \
		--target zarvine zarvine-view zarvine-demo-bbs

# The three programs and their manual pages under $(DESTDIR)$(PREFIX).
install: release
	@$(STEP) "install into $(DESTDIR)$(PREFIX)" env DESTDIR=$(DESTDIR) \
		cmake --install $(RELEASE_BUILD) --prefix $(PREFIX)

# zarvine_VERSION-1_ARCH.deb in this directory (a package of an earlier version is removed first,
# so that ./zarvine_*.deb names one file).
deb: release
	@rm -f zarvine_*.deb $(RELEASE_BUILD)/zarvine_*.deb
	@$(STEP) "package (CPack, DEB)" sh -c 'cd $(RELEASE_BUILD) && cpack -G DEB'
	@cp $(RELEASE_BUILD)/zarvine_*.deb .
	@ls zarvine_*.deb

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(RELEASE_BUILD) demo-bbs demo-bbs-weekly build-bench build-fuzz zarvine_*.deb
