# make run: set up, build and start Pelundra.  make test: set up, build and run every suite.
# make bench: every benchmark under tests/bench (not part of make test).
# make fuzz: the libFuzzer targets of tests/fuzz, a minute each (not part of make test).
BUILD_DIR ?= build
JOBS ?= $(shell nproc)

.PHONY: setup build run test bench fuzz format clean

setup:
	@scripts/install-deps

build: setup
	@cmake -S . -B $(BUILD_DIR) -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
	@cmake --build $(BUILD_DIR) -j $(JOBS)

run: build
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
