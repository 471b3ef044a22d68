# Set-up, build and tests. `make run` and `make test` install what is missing first.
SANITIZE ?= 0
JOBS ?= $(shell nproc)
FUZZ_SECONDS ?= 20

ifeq ($(SANITIZE),1)
BUILD ?= build-asan
CMAKE_FLAGS += -DSANITIZE=ON -DCMAKE_BUILD_TYPE=Debug
else
BUILD ?= build
endif

# The build's own makes, run from this one, would otherwise announce every folder they enter.
MAKEFLAGS += --no-print-directory

.PHONY: deps build run test fuzz bench docs clean

deps:
	@bash tools/install-deps.sh

build: deps
	@cmake -S . -B $(BUILD) $(CMAKE_FLAGS) >/dev/null
	@cmake --build $(BUILD) -j $(JOBS)

run: build
	@cd $(BUILD) && ./pricechart

test: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

# libFuzzer targets, built with clang in a folder of their own; each runs for FUZZ_SECONDS.
fuzz: deps
	@CC=clang CXX=clang++ cmake -S . -B build-fuzz -DFUZZ=ON -DWERROR=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
	@cmake --build build-fuzz -j $(JOBS)
	@set -e; for source in fuzz/*.cpp; do \
	  name=$$(basename $$source .cpp); corpus=build-fuzz/corpus-$$name; mkdir -p $$corpus; \
	  echo "== $$name ($(FUZZ_SECONDS) s)"; \
	  if ! build-fuzz/$$name -max_total_time=$(FUZZ_SECONDS) -rss_limit_mb=2048 -print_final_stats=1 \
	       $$corpus > build-fuzz/$$name.log 2>&1; then \
	    tail -n 60 build-fuzz/$$name.log; echo "$$name: the fuzzer found a fault"; exit 1; \
	  fi; \
	  grep -E '^stat::number_of_executed_units|^Done' build-fuzz/$$name.log || true; \
	done

bench: build
	@cd $(BUILD) && ./chart_bench

docs: build
	@cmake --build $(BUILD) --target chart_picture
	@$(BUILD)/chart_picture docs/chart.png

clean:
	rm -rf build build-asan build-fuzz
