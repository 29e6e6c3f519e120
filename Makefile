# make run    installs what is missing, builds, and opens the viewer on the bundled sample scene
# make test   installs what is missing, builds, and runs every test headless
# make build  configures and builds only
# make bench  builds and runs the benchmarks
# make fuzz   runs every fuzz target for a bounded time under ASan and UBSan

BUILD ?= build
FUZZ_BUILD ?= build-fuzz
FUZZ_SECONDS ?= 60
JOBS ?= $(shell nproc)

.PHONY: deps configure build test run bench fuzz clean

deps:
	@bash scripts/install-deps

configure:
	@cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null

build: configure
	@cmake --build $(BUILD) -j $(JOBS)

test: deps build
	cd $(BUILD) && KESTRANE_NONINTERACTIVE=1 QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j $(JOBS) --timeout 600

run: deps build
	@bash scripts/run-sample $(BUILD)

bench: deps build
	@for b in $(BUILD)/bin/bench_*; do echo "== $$b"; $$b; done

fuzz: deps
	@CC=clang CXX=clang++ cmake -S . -B $(FUZZ_BUILD) -DKESTRANE_FUZZ=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
	@cmake --build $(FUZZ_BUILD) -j $(JOBS)
	@bash scripts/run-fuzz $(FUZZ_BUILD) $(FUZZ_SECONDS)

clean:
	rm -rf $(BUILD) $(FUZZ_BUILD)

# make tsan   builds the test programs of TSAN_TESTS with ThreadSanitizer into build-tsan and runs
#             them; any race report fails the run. The folders listed are those whose tests run
#             work on the worker pool.
TSAN_BUILD ?= build-tsan
TSAN_TESTS ?= base anim
.PHONY: tsan
tsan: deps
	@cmake -S . -B $(TSAN_BUILD) -DKESTRANE_TSAN=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
	@cmake --build $(TSAN_BUILD) -j $(JOBS) --target $(addprefix test_,$(TSAN_TESTS))
	@for t in $(TSAN_TESTS); do \
	  echo "== test_$$t"; \
	  (cd $(TSAN_BUILD)/testwork/$$t && KESTRANE_NONINTERACTIVE=1 QT_QPA_PLATFORM=offscreen ../../bin/test_$$t) || exit 1; \
	done
