# Quick start: `make run` builds what hello needs (the library, morvane-cc and hello, no
# tests) and runs it on the emulated DOS; `make test` builds everything and runs every test in a
# normal tree and in a sanitizer tree;
# `make program NAME=name` configures the build (so that a program just added to a
# CMakeLists.txt is known) and builds that program alone into build/bin/name;
# `make fuzz` builds the fuzz targets with clang and runs each for FUZZ_SECONDS.
JOBS ?= $(shell nproc)
BUILD ?= build
SANITIZE_BUILD ?= build-sanitize
RELEASE_BUILD ?= build-release
CLANG_BUILD ?= build-clang
FUZZ_BUILD ?= build-fuzz
FUZZ_SECONDS ?= 60

.PHONY: all deps configure run program test test-normal test-sanitize test-clang fuzz release bench clean

all: configure
	cmake --build $(BUILD) -j $(JOBS)

deps:
	@./scripts/ensure-deps

configure: deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo

run: configure
	cmake --build $(BUILD) -j $(JOBS) --target hello
	./$(BUILD)/bin/hello

program: deps
	@test -n "$(NAME)" || { echo "usage: make program NAME=name"; exit 2; }
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build $(BUILD) -j $(JOBS) --target $(NAME)

test: test-normal test-sanitize

test-normal: all
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

test-sanitize: deps
	cmake -S . -B $(SANITIZE_BUILD) -DCMAKE_BUILD_TYPE=Debug -DMORVANE_SANITIZE=ON
	cmake --build $(SANITIZE_BUILD) -j $(JOBS)
	cd $(SANITIZE_BUILD) && ctest --output-on-failure -j $(JOBS)

# The same tree and tests built with clang, to keep the tree free of its warnings too.
test-clang: deps
	@./scripts/ensure-deps fuzz
	cmake -S . -B $(CLANG_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++-14
	cmake --build $(CLANG_BUILD) -j $(JOBS)
	cd $(CLANG_BUILD) && ctest --output-on-failure -j $(JOBS)

fuzz:
	@./scripts/ensure-deps fuzz
	cmake -S . -B $(FUZZ_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++-14 \
	  -DMORVANE_FUZZ=ON
	cmake --build $(FUZZ_BUILD) -j $(JOBS)
	./scripts/run-fuzzers $(FUZZ_BUILD) $(FUZZ_SECONDS)

# The fastest build: -O3, the benchmarks measure it.
release: deps
	cmake -S . -B $(RELEASE_BUILD) -DCMAKE_BUILD_TYPE=Release
	cmake --build $(RELEASE_BUILD) -j $(JOBS)

bench: release
	./$(RELEASE_BUILD)/bin/morvane_bench

clean:
	rm -rf $(BUILD) $(SANITIZE_BUILD) $(RELEASE_BUILD) $(CLANG_BUILD) $(FUZZ_BUILD)
