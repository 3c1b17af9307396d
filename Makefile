# The two commands a fresh Debian 12 machine needs: `make demo` and `make test`.
BUILD ?= build
JOBS  ?= $(shell nproc)

# Warnings are errors in `make test` (and so in CI), where the compiler is the one we know; the
# other targets leave the build folder's setting as it is (off unless `make test` set it).
WERROR := -DTARNWICK_WERROR=ON

.PHONY: all deps configure build test test-format test-plain test-asan test-tsan test-windows demo bench \
        test-plain-build test-plain-run test-asan-build test-asan-run test-tsan-build test-tsan-run \
        test-windows-build fuzz screenshots screenshots-windows package test-package clean

all: build

deps:
	@scripts/install-deps

configure: deps
	@cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null

build: configure
	@cmake --build $(BUILD) -j $(JOBS)

# Only what the demo runs: the command-line program on the virtual device.
demo: configure
	@cmake --build $(BUILD) -j $(JOBS) --target tarnwick-cli
	@$(BUILD)/cli/tarnwick-cli upgrade --simulate

# `make test`: the layout, then three builds, each with every core, one after another; the tests
# of a finished build run while the next one compiles (much of their time is spent waiting on the
# programs and timers they drive). Each step's output is printed whole when it ends; a line says
# at once when each step starts and ends (descriptor 8 is the terminal for those lines). A step
# that fails fails the whole. Each part also runs alone: make test-plain, test-asan, test-tsan.
test: deps
	@echo "make test: layout; optimised build, then ASan+UBSan, then TSan; each build's tests" \
	  "run beside the next build, and each step's output comes when it ends."
	@$(MAKE) --no-print-directory -j 3 --output-sync=target TEST_CHAIN=1 \
	  test-format test-plain test-asan test-tsan 8>&1

# One build or test run: its start and end said as they happen (scripts/make-step).
STEP = scripts/make-step
ifdef TEST_CHAIN
test-asan-build: | test-plain-build
test-tsan-build: | test-asan-build
STEP = STEP_FD=8 scripts/make-step
endif

# The tree's layout, as .clang-format says.
test-format: deps
	@scripts/check-format

# Everything, optimised as it ships, and every test. In make test's builds each test program runs
# as one process (or a few shards), not one process per test: the start of a process costs more
# than most tests do. A build of your own keeps an entry per test unless asked.
test-plain: test-plain-run

test-plain-build: deps
	@$(STEP) "optimised build" sh -c 'cmake -S . -B $(BUILD) -G Ninja \
	  -DCMAKE_BUILD_TYPE=RelWithDebInfo $(WERROR) -DTARNWICK_TEST_WHOLE_PROGRAMS=ON >/dev/null && \
	  cmake --build $(BUILD) -j $(JOBS)'

# Once they pass, the rest of make test leaves $(BUILD) alone: the stamp tells whoever waits to use
# it meanwhile (CI packages from it beside the sanitizer builds).
PLAIN_DONE := $(BUILD)/.optimised-tests-passed

test-plain-run: test-plain-build
	@rm -f $(PLAIN_DONE)
	@$(STEP) "optimised build's tests" sh -c 'cd $(BUILD) && ctest --output-on-failure -j $(JOBS)'
	@touch $(PLAIN_DONE)

# The sanitizer builds.
SANITIZER_BUILD := -DCMAKE_BUILD_TYPE=Debug -DTARNWICK_TEST_WHOLE_PROGRAMS=ON \
  -DTARNWICK_BUILD_BENCH=OFF

# Every test again under AddressSanitizer and UndefinedBehaviorSanitizer: any report fails it.
# Only what the tests run is built, with clang: it compiles the instrumented code in a little over
# half GCC's time, and its warnings are a second compiler's look at the code.
ASAN_BUILD ?= build-asan
ASAN_FLAGS := -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined
SANITIZER_DIR := $(CURDIR)/tests/sanitizers

test-asan: test-asan-run

test-asan-build: deps
	@$(STEP) "ASan+UBSan build" sh -c 'cmake -S . -B $(ASAN_BUILD) -G Ninja $(SANITIZER_BUILD) \
	  -DCMAKE_CXX_COMPILER=clang++ $(WERROR) -DCMAKE_CXX_FLAGS="$(ASAN_FLAGS)" >/dev/null && \
	  cmake --build $(ASAN_BUILD) -j $(JOBS) --target tarnwick-test-programs'

test-asan-run: test-asan-build
	@$(STEP) "ASan+UBSan build's tests" sh -c 'cd $(ASAN_BUILD) && \
	  ASAN_OPTIONS=detect_leaks=1:check_initialization_order=1:strict_init_order=1 \
	  LSAN_OPTIONS=suppressions=$(SANITIZER_DIR)/lsan.supp:print_suppressions=0 \
	  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	  ctest --output-on-failure -j $(JOBS)'

# The tests with threads (the update workers, the virtual bus and its arrivals, the desktop
# program) under ThreadSanitizer. Only their targets are built, and only their folders run. GCC's
# runtime: clang 14's stops in the child of a process the desktop tests start.
TSAN_BUILD ?= build-tsan
TSAN_TARGETS := update_tests sim_tests dialog_tests tarnwick-app-tests
TSAN_TEST_DIRS := tests/update tests/sim tests/dialog tests/app

test-tsan: test-tsan-run

test-tsan-build: deps
	@$(STEP) "TSan build" sh -c 'cmake -S . -B $(TSAN_BUILD) -G Ninja $(SANITIZER_BUILD) \
	  $(WERROR) -DCMAKE_CXX_FLAGS="-fsanitize=thread -fno-omit-frame-pointer" >/dev/null && \
	  cmake --build $(TSAN_BUILD) -j $(JOBS) --target $(TSAN_TARGETS)'

test-tsan-run: test-tsan-build
	@$(STEP) "TSan build's tests" sh -c 'set -e; for d in $(TSAN_TEST_DIRS); do \
	  (cd $(TSAN_BUILD)/$$d && \
	   TSAN_OPTIONS="suppressions=$(SANITIZER_DIR)/tsan.supp halt_on_error=1 second_deadlock_stack=1" \
	   ctest --output-on-failure -j $(JOBS)); \
	done'

# The core, tarnwick-cli and their tests built for 64-bit Windows (mingw-w64) and run under Wine,
# in their own folder with Wine's prefix inside it; the Windows program is also compared byte for
# byte with the Linux one. Wine's server is stopped at the end, whatever the result.
WIN_BUILD ?= build-windows

test-windows: test-windows-build configure
	@cmake --build $(BUILD) -j $(JOBS) --target tarnwick-cli
	@cd $(WIN_BUILD) && status=0; ctest --output-on-failure -j $(JOBS) || status=$$?; \
	  WINEPREFIX=$(CURDIR)/$(WIN_BUILD)/wineprefix wineserver -k 2>/dev/null; exit $$status

# The Windows build alone, which needs nothing of the Linux one: .ci/run compiles it beside make
# test, and make test-windows then finds it done.
test-windows-build:
	@scripts/install-windows-deps
	@cmake -S . -B $(WIN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo $(WERROR) \
	  -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
	  -DTARNWICK_LINUX_CLI=$(CURDIR)/$(BUILD)/cli/tarnwick-cli >/dev/null
	@cmake --build $(WIN_BUILD) -j $(JOBS)

# The release files, into dist/ with their SHA-256 sums (scripts/package): the Debian package from
# the optimised build make test made, the Windows zip and installer from make test-windows' build,
# its programs stripped. What is missing of either build is built first, with the options it has.
DIST ?= dist

package: configure
	@scripts/install-deps --package
	@scripts/install-windows-deps
	@cmake --build $(BUILD) -j $(JOBS) --target tarnwick tarnwick-cli tarnwick-man-pages
	@cmake -S . -B $(WIN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake >/dev/null
	@cmake --build $(WIN_BUILD) -j $(JOBS) --target tarnwick tarnwick-cli
	@scripts/package $(BUILD) $(WIN_BUILD) $(DIST)

# The release files checked as users meet them (scripts/check-package): lintian; the .deb installed
# in a throwaway Debian 12, run and purged; the installer run and uninstalled under Wine.
test-package: package
	@scripts/check-package $(BUILD) $(WIN_BUILD) $(DIST)

# Pictures of tarnwick.exe under Wine on the virtual device, into docs/screenshots/windows-*.png.
screenshots-windows:
	@scripts/install-windows-deps
	@cmake -S . -B $(WIN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake >/dev/null
	@cmake --build $(WIN_BUILD) -j $(JOBS) --target tarnwick tarnwick-win32-measure
	@scripts/screenshots-windows $(WIN_BUILD)

bench: configure
	@cmake --build $(BUILD) -j $(JOBS) --target tarnwick-bench
	@$(BUILD)/bench/tarnwick-bench

# Pictures of the desktop program on the virtual device under Xvfb, into docs/screenshots/.
screenshots: configure
	@scripts/install-deps --screenshots
	@cmake --build $(BUILD) -j $(JOBS) --target tarnwick
	@scripts/screenshots $(BUILD)

# libFuzzer targets (clang), each run for FUZZ_SECONDS from the seeds in fuzz/corpus/<target>/.
# What the fuzzer learns goes to $(FUZZ_BUILD)/corpus/<target>/, a finding to
# $(FUZZ_BUILD)/findings/; the source tree is left as it was.
FUZZ_BUILD   ?= build-fuzz
FUZZ_SECONDS ?= 60
FUZZ_TARGETS := fuzz_firmware_script fuzz_firmware_validation fuzz_scenario fuzz_settings \
                fuzz_rtf fuzz_device_link

fuzz: deps
	@cmake -S . -B $(FUZZ_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DCMAKE_CXX_COMPILER=clang++ -DTARNWICK_FUZZ=ON -DTARNWICK_BUILD_APP=OFF \
	  -DTARNWICK_BUILD_TESTS=OFF -DTARNWICK_BUILD_BENCH=OFF >/dev/null
	@cmake --build $(FUZZ_BUILD) -j $(JOBS) --target $(FUZZ_TARGETS)
	@mkdir -p $(FUZZ_BUILD)/findings
	@set -e; for t in $(FUZZ_TARGETS); do \
	  echo "== $$t ($(FUZZ_SECONDS) s)"; \
	  mkdir -p $(FUZZ_BUILD)/corpus/$$t; \
	  dict=; case $$t in fuzz_scenario|fuzz_settings) dict=-dict=fuzz/json.dict;; esac; \
	  $(FUZZ_BUILD)/fuzz/$$t -max_total_time=$(FUZZ_SECONDS) -print_final_stats=1 $$dict \
	    -artifact_prefix=$(FUZZ_BUILD)/findings/$$t- \
	    $(FUZZ_BUILD)/corpus/$$t fuzz/corpus/$$t 2>$(FUZZ_BUILD)/$$t.log \
	    || { tail -n 40 $(FUZZ_BUILD)/$$t.log; exit 1; }; \
	  grep -E '^(Done|stat::number_of_executed_units|stat::average_exec_per_sec)' $(FUZZ_BUILD)/$$t.log; \
	done

clean:
	@rm -rf $(BUILD) $(ASAN_BUILD) $(TSAN_BUILD) $(FUZZ_BUILD)
