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
            ncurses-term tmux shellcheck pyflakes3 posh mksh libreoffice-calc-nogui stress-ng

# The tests are built also in a build directory configured before without them (the README's
# install steps configure build/ with -DBUILD_TESTING=OFF).
TEST_FLAGS := -DBUILD_TESTING=ON -DKELTRA_WERROR=ON -DKELTRA_REQUIRE_TESTS=ON

.PHONY: run build test test-under-load compilers deps format clean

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

# Builds keltra and its tests with GCC and clang, Debug and Release, warnings as errors.
compilers: deps
	@for compiler in g++ clang++; do for type in Debug Release; do \
	  dir="$(CURDIR)/build-$$compiler-$$type"; \
	  echo "make compilers: $$compiler $$type"; \
	  cmake -S "$(CURDIR)" -B "$$dir" -DCMAKE_CXX_COMPILER=$$compiler -DCMAKE_BUILD_TYPE=$$type \
	    $(TEST_FLAGS) $(CMAKE_FLAGS) >/dev/null && \
	  cmake --build "$$dir" -j $(JOBS) >"$$dir/build.log" 2>&1 || { cat "$$dir/build.log" >&2; exit 1; }; \
	done; done

deps:
	@"$(CURDIR)/tools/install-deps" $(PACKAGES)

test: deps
	cmake -S "$(CURDIR)" -B "$(CURDIR)/$(BUILD)" $(TEST_FLAGS) $(CMAKE_FLAGS)
	cmake --build "$(CURDIR)/$(BUILD)" -j $(JOBS)
	cd "$(CURDIR)/$(BUILD)" && ctest --output-on-failure --no-tests=error -j $(JOBS)
	cmake -S "$(CURDIR)" -B "$(CURDIR)/$(SANITIZE_BUILD)" $(TEST_FLAGS) -DKELTRA_SANITIZE=ON $(CMAKE_FLAGS)
	cmake --build "$(CURDIR)/$(SANITIZE_BUILD)" -j $(JOBS)
	cd "$(CURDIR)/$(SANITIZE_BUILD)" && ctest --output-on-failure --no-tests=error -j $(JOBS)
	FUZZ_BUILD="$(CURDIR)/build-fuzz" bash "$(CURDIR)/fuzz/run.sh" $(FUZZ_SECONDS)

test-under-load: deps
	cmake -S "$(CURDIR)" -B "$(CURDIR)/$(BUILD)" $(TEST_FLAGS) $(CMAKE_FLAGS)
	cmake --build "$(CURDIR)/$(BUILD)" -j $(JOBS)
	TEST_JOBS=$(JOBS) "$(CURDIR)/tools/test-under-load" "$(CURDIR)/$(BUILD)" $(LOAD_RUNS) \
	  $(if $(LOAD_TESTS),-R '$(LOAD_TESTS)')

format:
	@clang-format -i $$(git -C "$(CURDIR)" ls-files '*.h' '*.cc')

clean:
	rm -rf "$(CURDIR)/$(BUILD)" "$(CURDIR)/$(SANITIZE_BUILD)"
