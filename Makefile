# Quick start: `make run` and `make test`. Both install what they need first.
BUILD_DIR ?= build
BUILD_TYPE ?= RelWithDebInfo
JOBS ?= $(shell nproc)
# Warnings fail the build made here (and so CI); `make run WERROR=OFF` to try
# something out.
WERROR ?= ON
# The native tests again under AddressSanitizer and UndefinedBehaviorSanitizer.
SANITIZE_DIR ?= $(BUILD_DIR)-asan
# Not under the sanitizers: the end-to-end tests drive the same code through a
# real window and WebDriver and only get slower.
SANITIZE_EXCLUDE ?= ^e2e_
HAS_WEB := $(wildcard web/package.json)
SHELL := /bin/bash
QUIET := scripts/quiet.sh

.PHONY: all deps web build run test test-native test-sanitize test-web test-backend bench clean

all: build

deps:
	@scripts/install-deps.sh

# Built once per make run: the native build embeds it, the browser tests load it.
web: deps
ifneq ($(HAS_WEB),)
	@cd web && npm run --silent build -- --logLevel warn
endif

# Configured on every run (it takes a moment) so that WERROR always holds.
build: deps web
	@cmake -S . -B $(BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) \
	  -DONDRI_WERROR=$(WERROR) >/dev/null
	@$(QUIET) build cmake --build $(BUILD_DIR) -j $(JOBS)

run: build
	@$(BUILD_DIR)/ondri

# The window tests start X servers of their own rather than opening windows
# (and moving the pointer) on the desktop the tests were started from.
test-native: build
	@$(QUIET) native env -u DISPLAY -u WAYLAND_DISPLAY \
	  ctest --test-dir $(BUILD_DIR) --output-on-failure -j $(JOBS)

# A build folder of its own, not optimised so that it builds quickly; a
# finding ends the test that made it with a failure.
test-sanitize: deps web
	@cmake -S . -B $(SANITIZE_DIR) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O0 -g1" -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O0 -g1" \
	  -DONDRI_SANITIZE=ON >/dev/null
	@$(QUIET) "sanitizer build" cmake --build $(SANITIZE_DIR) -j $(JOBS)
	@$(QUIET) "native sanitized" env -u DISPLAY -u WAYLAND_DISPLAY \
	  ASAN_OPTIONS=detect_leaks=1 \
	  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1:suppressions=$(CURDIR)/scripts/ubsan.supp \
	  LSAN_OPTIONS=suppressions=$(CURDIR)/scripts/lsan.supp:print_suppressions=0 \
	  ctest --test-dir $(SANITIZE_DIR) --output-on-failure -j $(JOBS) -E '$(SANITIZE_EXCLUDE)'

# Format and lint checks first: they take seconds and say exactly what to fix.
test-web: web
ifneq ($(HAS_WEB),)
	@cd web && ../$(QUIET) "web lint" npm run --silent lint
	@cd web && ../$(QUIET) "web types" npm run --silent typecheck
	@cd web && ../$(QUIET) "web unit" npm run --silent test:unit
	@cd web && ../$(QUIET) "web browser" npm run --silent test:browser
endif

# The backend's contract on a throwaway PostgreSQL of its own (backend/README.md).
test-backend: deps
ifneq ($(HAS_WEB),)
	@cd web && ../$(QUIET) "backend contract" npm run --silent test:backend
	@cd web && ../$(QUIET) "sharing on PostgreSQL" npm run --silent test:sharing
endif

test: test-web test-backend test-native test-sanitize

# The benchmarks are built here only, not by `make build` or `make test`.
bench: build
	@cmake --build $(BUILD_DIR) -j $(JOBS) --target benchmarks
	@bench/run.sh $(BUILD_DIR)

clean:
	rm -rf $(BUILD_DIR) $(SANITIZE_DIR)
