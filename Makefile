# make run: set up, build what running needs and start Pelundra.
# make test: set up, build everything (test programs and the stand-in engine too) and run every
# suite. make bench: every benchmark under tests/bench (not part of make test).
# make fuzz: the libFuzzer targets of tests/fuzz, a minute each (not part of make test).
BUILD_DIR ?= build
JOBS ?= $(shell nproc)
# The build's own make runs stay quiet about the folders they enter.
MAKEFLAGS += --no-print-directory

.PHONY: setup configure build run test bench fuzz format clean

setup:
	@BUILD_DIR=$(BUILD_DIR) scripts/install-deps

configure: setup
	@test -f $(BUILD_DIR)/CMakeCache.txt || \
	  cmake -S . -B $(BUILD_DIR) -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null

build: configure
	@cmake --build $(BUILD_DIR) -j $(JOBS)

# The application and the engine archive it installs the engine program from.
run: configure
	@cmake --build $(BUILD_DIR) -j $(JOBS) --target pelundra pelundra-engine-archive
	@$(BUILD_DIR)/pelundra

test: build
	@BUILD_DIR=$(BUILD_DIR) scripts/run-tests

bench: build
	@BUILD_DIR=$(BUILD_DIR) scripts/run-bench

fuzz: setup
	@BUILD_DIR=$(BUILD_DIR) tests/fuzz/run

format:
	@npx prettier --write --log-level warn .
	@git ls-files '*.cpp' '*.h' | xargs -r clang-format -i

clean:
	@rm -rf $(BUILD_DIR) dist
