# The two commands: `make run` builds keltra and starts it in the current directory;
# `make test` installs what the tests need, builds, and runs every test. `make test-under-load`
# runs the tests LOAD_RUNS times in a row (20 unless told) while stress-ng keeps every
# processor busy; LOAD_TESTS narrows them to a ctest pattern (LOAD_TESTS=end_to_end).

BUILD ?= build
SANITIZE_BUILD ?= build-sanitize
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=
FUZZ_SECONDS ?= 5
LOAD_RUNS ?= 20
LOAD_TESTS ?=

# Debian packages the build and the tests need.
PACKAGES := cmake g++ make libgtest-dev python3 python3-pytest python3-pexpect python3-pyte \
            clang libclang-rt-14-dev man-db dpkg-dev util-linux \
            lintian devscripts mandoc gzip miller csvkit sqlite3 libncurses-dev strace \
            stress-ng

.PHONY: run build test test-under-load deps format clean

# keltra's screen comes first: the build says nothing when there is nothing to rebuild, one
# line when there is, and everything when it fails or warns.
run:
	@cmake -S "$(CURDIR)" -B "$(CURDIR)/$(BUILD)" $(CMAKE_FLAGS) >/dev/null
	@log="$(CURDIR)/$(BUILD)/make-run.log"; \
	if ! cmake --build "$(CURDIR)/$(BUILD)" -j $(JOBS) --target keltra rp >"$$log" 2>&1; then \
	  cat "$$log" >&2; exit 1; \
	fi; \
	if grep -q 'warning:' "$$log"; then cat "$$log" >&2; fi; \
	steps=$$(grep -c -E 'Building|Linking' "$$log" || true); \
	[ "$$steps" -eq 0 ] || echo "make run: built keltra and RP.COM ($$steps steps)"
	@"$(CURDIR)/$(BUILD)/keltra"

build:
	@cmake -S "$(CURDIR)" -B "$(CURDIR)/$(BUILD)" $(CMAKE_FLAGS) >/dev/null
	@cmake --build "$(CURDIR)/$(BUILD)" -j $(JOBS)

deps:
	@"$(CURDIR)/tools/install-deps" $(PACKAGES)

test: deps
	cmake -S "$(CURDIR)" -B "$(CURDIR)/$(BUILD)" -DKELTRA_WERROR=ON -DKELTRA_REQUIRE_TESTS=ON $(CMAKE_FLAGS)
	cmake --build "$(CURDIR)/$(BUILD)" -j $(JOBS)
	cd "$(CURDIR)/$(BUILD)" && ctest --output-on-failure -j $(JOBS)
	cmake -S "$(CURDIR)" -B "$(CURDIR)/$(SANITIZE_BUILD)" -DKELTRA_WERROR=ON -DKELTRA_REQUIRE_TESTS=ON -DKELTRA_SANITIZE=ON $(CMAKE_FLAGS)
	cmake --build "$(CURDIR)/$(SANITIZE_BUILD)" -j $(JOBS)
	cd "$(CURDIR)/$(SANITIZE_BUILD)" && ctest --output-on-failure -j $(JOBS)
	FUZZ_BUILD="$(CURDIR)/build-fuzz" bash "$(CURDIR)/fuzz/run.sh" $(FUZZ_SECONDS)

test-under-load: deps
	cmake -S "$(CURDIR)" -B "$(CURDIR)/$(BUILD)" -DKELTRA_WERROR=ON -DKELTRA_REQUIRE_TESTS=ON $(CMAKE_FLAGS)
	cmake --build "$(CURDIR)/$(BUILD)" -j $(JOBS)
	TEST_JOBS=$(JOBS) "$(CURDIR)/tools/test-under-load" "$(CURDIR)/$(BUILD)" $(LOAD_RUNS) \
	  $(if $(LOAD_TESTS),-R '$(LOAD_TESTS)')

format:
	@clang-format -i $$(git -C "$(CURDIR)" ls-files '*.h' '*.cc')

clean:
	rm -rf "$(CURDIR)/$(BUILD)" "$(CURDIR)/$(SANITIZE_BUILD)"
