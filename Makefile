# make run   builds and starts the optimised desktop application (build-release/brindlemoor)
# make test  builds and runs every test under AddressSanitizer and UBSan
# make fuzz  runs the request-reader fuzzer for FUZZ_SECONDS (default 60)
# make bench runs the benchmarks against their peer tools
# make docs  writes docs/commands.md, the command reference, from the catalogue and the request readers

JOBS ?= $(shell nproc)
FUZZ_SECONDS ?= 60
# ON (as CI sets it) makes any compiler warning in our own code fail the build.
WARNINGS_AS_ERRORS ?= OFF
CONFIGURE_FLAGS := -DBM_WARNINGS_AS_ERRORS=$(WARNINGS_AS_ERRORS)
STAMP := build/.configured
RUN_STAMP := build-release/.configured

.PHONY: all bootstrap build build-run run test docs smoke fuzz bench clean

all: build

bootstrap:
	@scripts/bootstrap

$(STAMP): CMakeLists.txt CMakePresets.json third_party/package-lock.json | bootstrap
	cmake --preset default $(CONFIGURE_FLAGS)
	@touch $@

build: bootstrap $(STAMP)
	cmake --build --preset default -j $(JOBS)

$(RUN_STAMP): CMakeLists.txt CMakePresets.json third_party/package-lock.json | bootstrap
	cmake --preset release $(CONFIGURE_FLAGS)
	@touch $@

build-run: bootstrap $(RUN_STAMP)
	cmake --build --preset release -j $(JOBS) --target brindlemoor

run: build-run
	build-release/brindlemoor

test: build
	ctest --preset default -j $(JOBS)

docs: bootstrap $(STAMP)
	cmake --build --preset default -j $(JOBS) --target bm_command_reference
	build/src/app/bm_command_reference > docs/commands.md

# What CI runs after the tests: `make run` starts, answers and quits cleanly.
smoke:
	scripts/smoke-run

fuzz: bootstrap
	@scripts/bootstrap --fuzz
	cmake --preset fuzz $(CONFIGURE_FLAGS)
	cmake --build --preset fuzz -j $(JOBS)
	mkdir -p build-fuzz/corpus/request_reader
	build-fuzz/fuzz/request_reader_fuzz -max_total_time=$(FUZZ_SECONDS) -timeout=5 -rss_limit_mb=2048 \
		build-fuzz/corpus/request_reader fuzz/corpus/request_reader

bench: bootstrap
	@scripts/bootstrap --bench
	cmake --preset release $(CONFIGURE_FLAGS)
	cmake --build --preset release -j $(JOBS) --target search_once host_bench brindlemoor terminals_bench snapshot_bench snapshot_tasks_bench events_bench anchor_bench repo_index_bench companion_bench idle_bench lsp_bench process_bench blackbox_bench
	bench/search/run build-release/bench/search_once
	build-release/bench/host_bench build-release/brindlemoor
	build-release/bench/terminals_bench build-release/brindlemoor
	build-release/bench/snapshot_bench
	build-release/bench/snapshot_tasks_bench build-release/brindlemoor
	build-release/bench/events_bench build-release/brindlemoor
	build-release/bench/anchor_bench
	build-release/bench/repo_index_bench
	build-release/bench/companion_bench
	build-release/bench/process_bench
	build-release/bench/blackbox_bench
	build-release/bench/idle_bench build-release/brindlemoor
	PATH="$(CURDIR)/tests/fixtures/language_servers/node_modules/.bin:$$PATH" build-release/bench/lsp_bench
	bench/build --cores 2

clean:
	rm -rf build build-release build-fuzz
