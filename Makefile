# make run   starts the desktop application (build/brindlemoor)
# make test  builds and runs every test
# make fuzz  runs the request-reader fuzzer for FUZZ_SECONDS (default 60)
# make bench runs the benchmarks against their peer tools

JOBS ?= $(shell nproc)
FUZZ_SECONDS ?= 60
STAMP := build/.configured

.PHONY: all bootstrap build run test fuzz bench clean

all: build

bootstrap:
	@scripts/bootstrap

$(STAMP): CMakeLists.txt CMakePresets.json third_party/package-lock.json | bootstrap
	cmake --preset default
	@touch $@

build: bootstrap $(STAMP)
	cmake --build --preset default -j $(JOBS)

run: build
	build/brindlemoor

test: build
	ctest --preset default -j $(JOBS)

fuzz: bootstrap
	@scripts/bootstrap --fuzz
	cmake --preset fuzz
	cmake --build --preset fuzz -j $(JOBS)
	mkdir -p build-fuzz/corpus/request_reader
	build-fuzz/fuzz/request_reader_fuzz -max_total_time=$(FUZZ_SECONDS) -timeout=5 -rss_limit_mb=2048 \
		build-fuzz/corpus/request_reader fuzz/corpus/request_reader

bench: bootstrap
	@scripts/bootstrap --bench
	cmake --preset release
	cmake --build --preset release -j $(JOBS) --target search_once host_bench brindlemoor
	bench/search/run build-release/bench/search_once
	build-release/bench/host_bench build-release/brindlemoor

clean:
	rm -rf build build-release build-fuzz
