# Set-up, build and tests. `make` and `make run` install what building needs and build only the
# program; `make test` installs what the tests need too and builds everything. Where make itself is
# missing, ./make.sh installs it and then runs make with the same arguments.
# SANITIZE=1 builds with AddressSanitizer and UBSan in build-asan, RELEASE=1 an optimised build in
# build-release; WERROR=ON makes warnings errors (CI sets it). CXX=clang++ (or clang++-N) builds
# with clang, in build-clang, build-clang-asan and build-clang-release.
SANITIZE ?= 0
RELEASE ?= 0
WERROR ?= OFF
JOBS ?= $(shell nproc)
FUZZ_SECONDS ?= 20
BENCH_REPETITIONS ?= 5

# CMake keeps the compiler that a folder was first configured with, so clang has folders of its own.
CLANG := $(if $(findstring clang,$(notdir $(firstword $(CXX)))),clang)
ifeq ($(SANITIZE),1)
BUILD ?= build$(CLANG:%=-%)-asan
CMAKE_FLAGS += -DSANITIZE=ON -DCMAKE_BUILD_TYPE=Debug
else ifeq ($(RELEASE),1)
BUILD ?= build$(CLANG:%=-%)-release
CMAKE_FLAGS += -DCMAKE_BUILD_TYPE=Release
else
BUILD ?= build$(CLANG:%=-%)
endif
CMAKE_FLAGS += -DWERROR=$(WERROR)
# The packages of that compiler: clang, and for the sanitizers its runtime too (g++ has its own).
COMPILER_DEPS = $(if $(CLANG),$(if $(filter 1,$(SANITIZE)),clang-runtime,clang))
INSTALL_DEPS = CXX='$(CXX)' bash tools/install-deps.sh

# Configures $(BUILD), followed by more flags. A new folder gets $(CXX); one configured with
# another compiler stops the build instead of quietly building with its own.
CONFIGURE = cached=$$(sed -n 's/^CMAKE_CXX_COMPILER:[A-Z]*=//p' $(BUILD)/CMakeCache.txt 2>/dev/null); \
  wanted=$$(command -v '$(CXX)' || true); \
  if [ -n "$$cached" ] && [ -n "$$wanted" ] && [ "$$(readlink -f "$$cached")" != "$$(readlink -f "$$wanted")" ]; then \
    echo "$(BUILD) was configured with $$cached, not $(CXX): remove $(BUILD) or choose another BUILD=" >&2; \
    exit 1; \
  fi; \
  CXX='$(CXX)' cmake -S . -B $(BUILD) $(CMAKE_FLAGS)

# The build's own makes, run from this one, would otherwise announce every folder they enter.
MAKEFLAGS += --no-print-directory

RUN_CLANG_TIDY ?= run-clang-tidy
FORMAT_SOURCES = $(shell find src tests tools fuzz bench -name '*.cpp' -o -name '*.h')

.DEFAULT_GOAL := program
.PHONY: program deps build run test fuzz bench bench-pty docs lint format format-check clean

# The program and its driver file. A new build folder is configured without the tests, which need
# packages that running does not; one that has them keeps them.
program:
	@$(INSTALL_DEPS) build $(COMPILER_DEPS)
	@$(CONFIGURE) $(if $(wildcard $(BUILD)/CMakeCache.txt),,-DBUILD_TESTING=OFF) >/dev/null
	@cmake --build $(BUILD) -j $(JOBS) --target pricechart

deps:
	@$(INSTALL_DEPS) build tests $(COMPILER_DEPS)

# Everything: the program, the tests and the benchmark.
build: deps
	@$(CONFIGURE) -DBUILD_TESTING=ON >/dev/null
	@cmake --build $(BUILD) -j $(JOBS)

run: program
	@cd $(BUILD) && ./pricechart

test: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

# libFuzzer targets, built with clang++ in a folder of their own whatever CXX says; each runs for
# FUZZ_SECONDS.
fuzz:
	@CXX=clang++ bash tools/install-deps.sh build clang-runtime
	@CC=clang CXX=clang++ cmake -S . -B build-fuzz -DFUZZ=ON -DWERROR=$(WERROR) -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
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

# Warm frames (Google Benchmark; each case BENCH_REPETITIONS times, reported as their mean,
# median, spread and variation), then the first frame of each path in fresh processes.
bench: build
	@cd $(BUILD) && ./chart_bench --benchmark_repetitions=$(BENCH_REPETITIONS) \
	  --benchmark_report_aggregates_only=true && ./chart_bench --first-frame

# The program in a pseudo-terminal, from the last Enter to the picture's last byte and as a whole
# process, beside the replay of its bytes and beside img2sixel and chafa's command line tool, in one
# run (bench/README.md); e.g. BENCH_PTY_FLAGS="--cpus 12-14 --runs 50".
BENCH_PTY_FLAGS ?=
bench-pty: build
	@bash tools/install-deps.sh bench
	@/usr/bin/python3 bench/pty_bench.py --build $(BUILD) $(BENCH_PTY_FLAGS)

docs: build
	@cmake --build $(BUILD) --target chart_picture font_picture
	@$(BUILD)/chart_picture docs/chart.png
	@$(BUILD)/font_picture docs/font.png

# clang-tidy over src/ with the checks in .clang-tidy, using $(BUILD)/compile_commands.json. Any
# finding fails; the log keeps clang-tidy's whole output.
lint: build
	@bash tools/install-deps.sh lint
	@echo "clang-tidy over src/ (output in $(BUILD)/clang-tidy.log)"
	@if ! $(RUN_CLANG_TIDY) -p $(BUILD) -quiet -j $(JOBS) '$(CURDIR)/src/' > $(BUILD)/clang-tidy.log 2>&1 \
	    || grep -q -e 'warning:' -e 'error:' $(BUILD)/clang-tidy.log; then \
	  grep -v -e '^clang-tidy' -e ' warnings generated\.$$' $(BUILD)/clang-tidy.log \
	    | sed 's/\x1b\[[0-9;]*m//g'; exit 1; \
	fi

# clang-format with the repository's .clang-format: `format` rewrites, `format-check` only reports.
format:
	@bash tools/install-deps.sh lint
	@clang-format -i $(FORMAT_SOURCES)

format-check:
	@bash tools/install-deps.sh lint
	@clang-format --dry-run -Werror $(FORMAT_SOURCES)

clean:
	rm -rf build build-asan build-release build-clang build-clang-asan build-clang-release build-fuzz
