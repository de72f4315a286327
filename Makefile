# Quick start: `make run` and `make test`. Both install what they need first.
BUILD_DIR ?= build
BUILD_TYPE ?= RelWithDebInfo
JOBS ?= $(shell nproc)
HAS_WEB := $(wildcard web/package.json)

.PHONY: all deps web build run test test-native test-web test-backend bench clean

all: build

deps:
	@scripts/install-deps.sh

web: deps
ifneq ($(HAS_WEB),)
	@cd web && npm run --silent build
endif

$(BUILD_DIR)/build.ninja: CMakeLists.txt
	@cmake -S . -B $(BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) >/dev/null

build: deps web $(BUILD_DIR)/build.ninja
	@cmake --build $(BUILD_DIR) -j $(JOBS)

run: build
	@$(BUILD_DIR)/ondri

# The window tests start X servers of their own rather than opening windows
# (and moving the pointer) on the desktop the tests were started from.
test-native: build
	@cd $(BUILD_DIR) && env -u DISPLAY -u WAYLAND_DISPLAY ctest --output-on-failure -j $(JOBS)

# Format and lint checks first: they take seconds and say exactly what to fix.
test-web: web
ifneq ($(HAS_WEB),)
	@cd web && npm run --silent lint && npm run --silent test
endif

# The backend's contract on a throwaway PostgreSQL of its own (backend/README.md).
test-backend: deps
ifneq ($(HAS_WEB),)
	@cd web && npm run --silent test:backend
endif

test: test-web test-backend test-native

bench: build
	@bench/run.sh $(BUILD_DIR)

clean:
	rm -rf $(BUILD_DIR)
