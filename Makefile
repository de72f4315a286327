# Quick start: `make run` and `make test`. Both install what they need first.
BUILD_DIR ?= build
BUILD_TYPE ?= RelWithDebInfo
# The cores this run may use: nproc counts those its affinity allows, so that
# `taskset -c 0,1 make test` plans for two.
CORES := $(shell nproc)
JOBS ?= $(CORES)
# Debug information of the RelWithDebInfo build: line tables (-g1) give every
# backtrace and debugger stop its file and line at a third less compile time
# than -g; `make build DEBUG_INFO=-g` when you need the variables too.
DEBUG_INFO ?= -g1
# Warnings fail the build made here (and so CI); `make run WERROR=OFF` to try
# something out.
WERROR ?= ON
# The tests, their helper programs and the benchmarks (GoogleTest, Google
# Benchmark); `make build BUILD_TESTS=OFF` builds the program alone, as a
# packager would.
BUILD_TESTS ?= ON
# The native tests again under AddressSanitizer and UndefinedBehaviorSanitizer,
# in a Debug build of their own (line tables only, so that it builds quickly)
# that builds the tests and their helpers and nothing else; at -O0 the test
# programs' shared precompiled header (ONDRI_PCH) saves a third of their
# compile.
SANITIZE_DIR ?= $(BUILD_DIR)-asan
# Not under the sanitizers: the end-to-end tests drive the same code through a
# real window and WebDriver and only get slower.
SANITIZE_EXCLUDE ?= ^e2e_
# The native tests again under ThreadSanitizer, in a Debug build of their own
# with Clang (-O1 and line tables: the sanitizer slows -O0 code the most),
# which also checks the locking annotations (src/support/sync); the other
# sanitizers cannot share a program with it. The sanitizers' run's tests,
# less those that open a window (the users of src/framework/test_display.hpp:
# WebKit's JavaScript engine, not built for the sanitizer, syncs its threads
# in ways it cannot see) and the one that caps the address space, which the
# sanitizer's shadow memory needs. scripts/tsan.supp names races of other
# people's libraries, each with its reason.
TSAN_DIR ?= $(BUILD_DIR)-tsan
TSAN_EXCLUDE ?= $(SANITIZE_EXCLUDE)|^(WindowTest|UpdateWindowTest|Program|SigninWindow|FirstFrame)\.|^UpdaterTest\.AHugeAnswerFailsCleanlyUnderAnAddressSpaceLimit$$
TSAN_SYMBOLIZER := $(firstword $(wildcard /usr/bin/llvm-symbolizer-19 /usr/bin/llvm-symbolizer))
# The fuzz targets (fuzz/README.md), built with Clang under both sanitizers.
# `make test` runs each target's corpus once and fuzzes each for
# FUZZ_TEST_SECONDS; `make fuzz` fuzzes each for FUZZ_SECONDS, FUZZ_TARGETS
# (names without fuzz_) only when given.
FUZZ_DIR ?= $(BUILD_DIR)-fuzz
FUZZ_TEST_SECONDS ?= 10
FUZZ_SECONDS ?= 300
FUZZ_TARGETS ?=
CLANG ?= $(firstword $(foreach v,19 18 17 16,$(shell command -v clang-$(v))))
# The configurations CI compiles without running their tests (the tested ones
# are BUILD_TYPE and the sanitizers' Debug), each in $(BUILD_DIR)-<type>.
CHECK_TYPES ?= Release
# OFF compiles what a packager builds (`make test`); ON adds the test programs,
# as `make build BUILD_TYPE=Release` builds them (`make ci`), in about twice
# the time.
CHECK_TESTS ?= OFF
# How many suites `make test` and `make ci` run side by side (at most three,
# and one per core), and the jobs each gives its build and its tests: together
# no more than the cores, so that no test waits for a core its own run took.
# JOBS given on the command line is each suite's.
SUITES ?= $(if $(filter 1,$(CORES)),1,$(if $(filter 2 3,$(CORES)),2,3))
SUITE_JOBS := $(if $(filter command line,$(origin JOBS)),$(JOBS),$(shell echo $$(( $(CORES) / $(SUITES) > 1 ? $(CORES) / $(SUITES) : 1 ))))
# The end-to-end tests (CTest label e2e) run as a suite of their own, one at a
# time: each drives the program, WebKit's processes, WebDriver and an X server,
# about two cores' worth. E2E_JOBS above one runs several side by side.
E2E_JOBS ?= 1
HAS_WEB := $(wildcard web/package.json)
SHELL := /bin/bash
QUIET := scripts/quiet.sh
SANITIZER_ENV := env -u DISPLAY -u WAYLAND_DISPLAY ASAN_OPTIONS=detect_leaks=1 \
  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1:suppressions=$(CURDIR)/scripts/ubsan.supp \
  LSAN_OPTIONS=suppressions=$(CURDIR)/scripts/lsan.supp:print_suppressions=0
TSAN_ENV := env -u DISPLAY -u WAYLAND_DISPLAY \
  TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1:suppressions=$(CURDIR)/scripts/tsan.supp$(if $(TSAN_SYMBOLIZER),:external_symbolizer_path=$(TSAN_SYMBOLIZER))

.PHONY: all deps web build run test ci suites test-native test-e2e test-sanitize sanitize-build \
  test-tsan tsan-build \
  test-source test-tidy tidy tidy-config test-web test-backend fuzz fuzz-build test-fuzz test-configs \
  package test-package bench clean

all: build

deps:
	@scripts/install-deps.sh

# Built once per make run: the native builds embed it, the browser tests load
# it and the end-to-end tests drive the program that embeds it.
web: deps
ifneq ($(HAS_WEB),)
	@cd web && npm run --silent build -- --logLevel warn
endif

# Configured on every run (it takes a moment) so that WERROR always holds.
build: deps web
	@cmake -S . -B $(BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) \
	  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 $(DEBUG_INFO) -DNDEBUG" \
	  -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O2 $(DEBUG_INFO) -DNDEBUG" \
	  -DONDRI_WERROR=$(WERROR) -DONDRI_BUILD_TESTS=$(BUILD_TESTS) >/dev/null
	@$(QUIET) build cmake --build $(BUILD_DIR) -j $(JOBS)

# BACKEND=local: the whole program on this machine, sharing included: a
# throwaway PostgreSQL with the backend's loopback front (backend/testing),
# the build's web interface pointed at it, thrown away when the window closes
# (web/scripts/run-local.mjs).
BACKEND ?=
ifeq ($(BACKEND),local)
run: deps
	@cd web && node scripts/run-local.mjs $(abspath $(BUILD_DIR)) $(MAKE) --no-print-directory -C .. build \
	  BUILD_DIR=$(BUILD_DIR) BUILD_TYPE=$(BUILD_TYPE) JOBS=$(JOBS) WERROR=$(WERROR) BUILD_TESTS=$(BUILD_TESTS)
else ifneq ($(and $(BACKEND),$(filter command line,$(origin BACKEND))),)
run:
	@echo "BACKEND=$(BACKEND): the one backend make starts is BACKEND=local"; exit 2
else
run: build
	@$(BUILD_DIR)/ondri
endif

# Every suite, several at a time (SUITES); each prints one line, or what
# failed (every suite runs, whatever failed), and the compile-only
# configurations. `ci` compiles them with their test programs.
test:
	@$(MAKE) --no-print-directory --keep-going -j $(SUITES) suites test-configs JOBS=$(SUITE_JOBS)
ci:
	@$(MAKE) --no-print-directory --keep-going -j $(SUITES) suites test-configs CHECK_TESTS=ON \
	  JOBS=$(SUITE_JOBS)

# In the order they start: the longest chains first. The end-to-end tests
# run one at a time, the longest chain of a warm run; the lint is the longest
# of a cold one and takes a moment when its results are kept.
suites: test-e2e test-tidy test-sanitize test-tsan test-native test-web test-fuzz test-package test-backend \
  test-source

# The window tests start X servers of their own rather than opening windows
# (and moving the pointer) on the desktop the tests were started from.
test-native: build
	@$(QUIET) native env -u DISPLAY -u WAYLAND_DISPLAY \
	  ctest --test-dir $(BUILD_DIR) --output-on-failure -j $(JOBS) -LE '^e2e$$'
test-e2e: build
	@$(QUIET) end-to-end env -u DISPLAY -u WAYLAND_DISPLAY \
	  ctest --test-dir $(BUILD_DIR) --output-on-failure -j $(E2E_JOBS) -L '^e2e$$'

# A finding ends the test that made it with a failure.
sanitize-build: deps web
	@cmake -S . -B $(SANITIZE_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Debug \
	  -DCMAKE_CXX_FLAGS_DEBUG="-O0 -g1" -DCMAKE_C_FLAGS_DEBUG="-O0 -g1" \
	  -DONDRI_SANITIZE=ON -DONDRI_WERROR=$(WERROR) -DONDRI_BUILD_TESTS=ON -DONDRI_PCH=ON >/dev/null
	@$(QUIET) "sanitizer build" cmake --build $(SANITIZE_DIR) -j $(JOBS) --target ondri_tests
test-sanitize: sanitize-build
	@$(QUIET) "native sanitized" $(SANITIZER_ENV) \
	  ctest --test-dir $(SANITIZE_DIR) --output-on-failure -j $(JOBS) -E '$(SANITIZE_EXCLUDE)'

tsan-build: deps web
	@test -n "$(CLANG)" || { echo "the ThreadSanitizer's build needs clang (scripts/install-deps.sh)"; exit 1; }
	@cmake -S . -B $(TSAN_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Debug \
	  -DCMAKE_C_COMPILER=$(CLANG) -DCMAKE_CXX_COMPILER=$(subst clang,clang++,$(CLANG)) \
	  -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g1" -DCMAKE_C_FLAGS_DEBUG="-O1 -g1" \
	  -DONDRI_TSAN=ON -DONDRI_WERROR=$(WERROR) -DONDRI_BUILD_TESTS=ON -DONDRI_PCH=ON >/dev/null
	@$(QUIET) "thread sanitizer build" cmake --build $(TSAN_DIR) -j $(JOBS) --target ondri_tests
test-tsan: tsan-build
	@$(QUIET) "native thread-sanitized" $(TSAN_ENV) \
	  ctest --test-dir $(TSAN_DIR) --output-on-failure -j $(JOBS) -E '$(TSAN_EXCLUDE)'

# The native code's own checks, in seconds and without a build: every include
# a dependency its module declares, no cycle between modules, and every C++
# file as the committed .clang-format writes it.
test-source:
	@$(QUIET) "build graph" scripts/check-build-graph.py
	@$(QUIET) "C++ format" bash -c "git ls-files -z -- '*.cpp' '*.hpp' '*.cc' '*.h' ':!web/' | \
	  xargs -0 clang-format --dry-run --Werror"

# clang-tidy's few checks (.clang-tidy): `test-tidy` on every source file of
# the program (the tests' own files are left to the compiler's warnings),
# `tidy` on the C++ files changed since TIDY_BASE. Their compile commands come
# from a configuration of their own that names every file (the builds compile
# batches of them) and is never built. Clang's -Wconversion also means sign
# conversions, which GCC's (the build's) leaves out, and it calls parts of
# libstdc++ deprecated: neither is a finding here. The locking annotations'
# findings (src/support/sync) are, as in every Clang build.
# A file's clean result is kept in TIDY_CACHE by what decides it (the file
# preprocessed, the checks, the arguments, the tool's version:
# scripts/tidy-cached.py). It lies in the compiler cache's folder, so that it
# is warm, cold and shared as the compiled objects are.
TIDY_BASE ?= main
CLANG_TIDY ?= clang-tidy-19
TIDY_DIR ?= $(BUILD_DIR)-tidy
TIDY_CACHE ?= $(or $(shell ccache -k cache_dir 2>/dev/null),$(CURDIR)/.cache)/ondri-clang-tidy
TIDY_ARGS := -p $(TIDY_DIR) --cache $(TIDY_CACHE) --tidy $(CLANG_TIDY) --plain-arg=--quiet \
  --tidy-arg=-Wno-unknown-warning-option --tidy-arg=-Wno-sign-conversion \
  --tidy-arg=-Wno-deprecated-declarations --tidy-arg=-Wthread-safety --tidy-arg=-Werror=thread-safety
tidy-config: deps
	@cmake -S . -B $(TIDY_DIR) -G Ninja -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) -DONDRI_UNITY=OFF \
	  -DONDRI_BUILD_TESTS=ON >/dev/null
test-tidy: tidy-config
	@$(QUIET) "C++ lint" bash -c "git ls-files -z -- 'src/*.cpp' ':!*_test.cpp' | \
	  xargs -0 scripts/tidy-cached.py --jobs $(JOBS) $(TIDY_ARGS)"
tidy: tidy-config
	@files="$$(git diff --name-only --diff-filter=d $(TIDY_BASE) -- '*.cpp' '*.cc' ':!web/')"; \
	if [ -z "$$files" ]; then echo "C++ lint           nothing changed since $(TIDY_BASE)"; \
	else $(QUIET) "C++ lint" scripts/tidy-cached.py --jobs $(JOBS) $(TIDY_ARGS) $$files; fi

# Format and lint checks first: they take seconds and say exactly what to fix.
test-web: web
ifneq ($(HAS_WEB),)
	@cd web && ../$(QUIET) "web lint" npm run --silent lint
	@cd web && ../$(QUIET) "web floors" npm run --silent floors
	@cd web && ../$(QUIET) "web types" npm run --silent typecheck
	@cd web && ../$(QUIET) "web unit" npm run --silent test:unit
	@cd web && ../$(QUIET) "web browser" npm run --silent test:browser
endif

# The backend's contract on a throwaway PostgreSQL of its own (backend/README.md).
test-backend: deps
ifneq ($(HAS_WEB),)
	@cd web && ../$(QUIET) "backend contract" npm run --silent test:backend
	@cd web && ../$(QUIET) "sharing on the backend" npm run --silent test:sharing
endif

fuzz-build: deps
	@test -n "$(CLANG)" || { echo "the fuzz targets need clang (scripts/install-deps.sh)"; exit 1; }
	@cmake -S . -B $(FUZZ_DIR) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DCMAKE_C_COMPILER=$(CLANG) -DCMAKE_CXX_COMPILER=$(subst clang,clang++,$(CLANG)) \
	  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1" -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -g1" \
	  -DONDRI_FUZZ=ON -DONDRI_FUZZ_TEST_SECONDS=$(FUZZ_TEST_SECONDS) >/dev/null
	@$(QUIET) "fuzz build" cmake --build $(FUZZ_DIR) -j $(JOBS) --target fuzzers
test-fuzz: fuzz-build
	@$(QUIET) fuzz ctest --test-dir $(FUZZ_DIR) --output-on-failure -j $(JOBS)
# New inputs a run finds are kept in .cache/fuzz/<target> for the next run
# (fuzz/README.md says how to add them to the corpus).
fuzz: fuzz-build
	@fuzz/fuzz-all.sh $(FUZZ_DIR) $(FUZZ_SECONDS) $(JOBS) $(FUZZ_TARGETS)

# Compiles every target in each of CHECK_TYPES, warnings as errors, and runs
# nothing. Each file on its own rather than in batches (ONDRI_UNITY), so that
# every file is seen to include what it uses. config-<type> compiles one of
# them; `make package` packs config-Release's program.
CONFIG_TARGETS := $(addprefix config-,$(sort $(CHECK_TYPES) Release))
.PHONY: $(CONFIG_TARGETS)
test-configs: $(addprefix config-,$(CHECK_TYPES))
$(CONFIG_TARGETS): config-%: deps web
	@dir="$(BUILD_DIR)-$$(tr A-Z a-z <<<"$*")"; \
	cmake -S . -B "$$dir" -G Ninja -DCMAKE_BUILD_TYPE=$* -DONDRI_WERROR=$(WERROR) \
	  -DONDRI_BUILD_TESTS=$(CHECK_TESTS) -DONDRI_UNITY=OFF >/dev/null && \
	$(QUIET) "$* build" cmake --build "$$dir" -j $(JOBS)

# The Debian package of the Release build (packaging/CMakeLists.txt), in
# $(BUILD_DIR)-release/package/; `test-package` checks it against the install
# tree and with lintian.
PACKAGE_DIR := $(BUILD_DIR)-release
package: config-Release
	@rm -f $(PACKAGE_DIR)/package/*.deb
	@$(QUIET) package bash -c "cd $(PACKAGE_DIR) && cpack -G DEB"
	@echo "package            $$(ls $(PACKAGE_DIR)/package/*.deb)"
test-package: package
	@$(QUIET) "package check" scripts/check-install-tree.sh $(PACKAGE_DIR) $(PACKAGE_DIR)/package/*.deb

# The benchmarks are built here only, not by `make build` or `make test`.
bench: build
	@cmake --build $(BUILD_DIR) -j $(JOBS) --target benchmarks
	@bench/run.sh $(BUILD_DIR)

clean:
	rm -rf $(BUILD_DIR) $(SANITIZE_DIR) $(TSAN_DIR) $(FUZZ_DIR) $(TIDY_DIR) \
	  $(foreach t,$(CHECK_TYPES),$(BUILD_DIR)-$(shell tr A-Z a-z <<<"$(t)"))
