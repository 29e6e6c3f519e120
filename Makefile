# make run    installs what is missing, builds, and opens the viewer on the bundled sample scene
# make test   installs what is missing, builds, and runs every test headless
# make build  configures and builds only (tests and benchmarks included; a build of the viewer and
#             its tools alone: cmake -DKESTRANE_TESTS=OFF -DKESTRANE_BENCH=OFF)
# make bench  builds and runs the benchmarks
# make fuzz   runs every fuzz target for a bounded time under ASan and UBSan, on every core
#             (FUZZ_SECONDS per target, FUZZ_JOBS workers, FUZZ_TARGETS="obj ase" for some only,
#             FUZZ_EXECUTIONS to end a target early once it ran that many inputs)
# make asan   builds everything with ASan and UBSan into build-asan and runs every test there
# make tsan   builds the tests of TSAN_TESTS with ThreadSanitizer into build-tsan and runs them
# make install  builds and installs under PREFIX (default /usr/local; DESTDIR stages it elsewhere)
# make deb    builds the Debian package build/kestrane_VERSION_ARCH.deb

BUILD ?= build
FUZZ_BUILD ?= build-fuzz
ASAN_BUILD ?= build-asan
TSAN_BUILD ?= build-tsan
TSAN_TESTS ?= base anim render model scene animstack
# Of a folder's tests, the ones make tsan runs (all when not given): render's light-pass work and
# texture search on the pool, not its drawing through Mesa.
TSAN_FILTER_render ?= LightPassEquivalence.*:TextureSearch.*
FUZZ_SECONDS ?= 60
JOBS ?= $(shell nproc)
FUZZ_JOBS ?= $(JOBS)
FUZZ_TARGETS ?=
FUZZ_MERGE ?= 1
FUZZ_EXECUTIONS ?= 0
PREFIX ?= /usr/local

.PHONY: deps configure build test run bench fuzz asan tsan install deb clean

deps:
	@bash scripts/install-deps

configure:
	@cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKESTRANE_TESTS=ON -DKESTRANE_BENCH=ON >/dev/null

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
	@FUZZ_MERGE=$(FUZZ_MERGE) FUZZ_EXECUTIONS=$(FUZZ_EXECUTIONS) bash scripts/run-fuzz $(FUZZ_BUILD) $(FUZZ_SECONDS) $(FUZZ_JOBS) $(FUZZ_TARGETS)

# A report file that holds nothing but the leak checker's notes that it could not stop a thread (one
# that was ending as the program did) is no finding: that thread's stack goes unscanned, which can
# hide a leak but never makes one up. Every other line of a report fails the run.
LSAN_NOTES := ^==[0-9]+==(Unable to get registers from thread [0-9]+\.|Running thread [0-9]+ was not suspended\. False leaks are possible\.)$$
# Every report ends its program (the options compiled into sanitized programs, sanitize/defaults.cpp)
# and goes to a file of its own, so that a report from a program a test starts (the viewer,
# kestrane-shot, kestrane-inspect) fails the run too, whatever the test makes of that program's exit.
asan: deps
	@cmake -S . -B $(ASAN_BUILD) -DKESTRANE_SANITIZE=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
	@cmake --build $(ASAN_BUILD) -j $(JOBS)
	@rm -rf $(ASAN_BUILD)/reports && mkdir -p $(ASAN_BUILD)/reports
	@cd $(ASAN_BUILD) && KESTRANE_NONINTERACTIVE=1 QT_QPA_PLATFORM=offscreen \
	  ASAN_OPTIONS=log_path=$(abspath $(ASAN_BUILD))/reports/asan \
	  UBSAN_OPTIONS=log_path=$(abspath $(ASAN_BUILD))/reports/ubsan \
	  ctest --output-on-failure -j $(JOBS) --timeout 600; status=$$?; \
	  for report in reports/*; do [ -f "$$report" ] || continue; echo "== $(ASAN_BUILD)/$$report"; cat "$$report"; \
	    if grep -qvE "$(LSAN_NOTES)" "$$report"; then status=1; else echo "(the leak checker's note, not a finding)"; fi; done; \
	  exit $$status

# make tsan   builds the test programs of TSAN_TESTS with ThreadSanitizer into build-tsan and runs
#             them; any race report fails the run (ThreadSanitizer's exit code). The folders listed
#             are those whose tests run work on the worker pool; sanitize/tsan.supp names the races
#             inside libraries we do not build.
tsan: deps
	@cmake -S . -B $(TSAN_BUILD) -DKESTRANE_TSAN=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
	@cmake --build $(TSAN_BUILD) -j $(JOBS) --target $(addprefix test_,$(TSAN_TESTS))
	@$(foreach t,$(TSAN_TESTS),echo "== test_$(t)" && \
	  (cd $(TSAN_BUILD)/testwork/$(t) && KESTRANE_NONINTERACTIVE=1 QT_QPA_PLATFORM=offscreen \
	  TSAN_OPTIONS=suppressions=$(CURDIR)/sanitize/tsan.supp \
	  ../../bin/test_$(t) $(if $(TSAN_FILTER_$(t)),'--gtest_filter=$(TSAN_FILTER_$(t))')) || exit 1;)

install: build
	@DESTDIR="$(DESTDIR)" cmake --install $(BUILD) --prefix "$(PREFIX)"

deb: deps build
	@cd $(BUILD) && cpack -G DEB

clean:
	rm -rf $(BUILD) $(FUZZ_BUILD) $(ASAN_BUILD) $(TSAN_BUILD)
