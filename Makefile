# Quick start: `make run` builds everything and runs hello on the emulated DOS;
# `make test` builds and runs every test in a normal tree and in a sanitizer tree;
# `make program NAME=name` configures the build (so that a program just added to a
# CMakeLists.txt is known) and builds that program alone into build/bin/name.
JOBS ?= $(shell nproc)
BUILD ?= build
SANITIZE_BUILD ?= build-sanitize
RELEASE_BUILD ?= build-release

.PHONY: all deps run program test test-normal test-sanitize release bench clean

all: deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build $(BUILD) -j $(JOBS)

deps:
	@./scripts/ensure-deps

run: all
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

# The fastest build: -O3, the benchmarks measure it.
release: deps
	cmake -S . -B $(RELEASE_BUILD) -DCMAKE_BUILD_TYPE=Release
	cmake --build $(RELEASE_BUILD) -j $(JOBS)

bench: release
	./$(RELEASE_BUILD)/bin/morvane_bench

clean:
	rm -rf $(BUILD) $(SANITIZE_BUILD) $(RELEASE_BUILD)
