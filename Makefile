# The two commands: `make run` builds keltra and starts it in the current directory;
# `make test` installs what the tests need, builds, and runs the tests (the unit tests, the
# end-to-end tests of the plain and the sanitizer build, the lint and the package test).
# `make test-all` runs those and then the heavy ones that rarely break: the LibreOffice
# import, the stop-key run of 100 stops, the four compiler builds and the tests of the
# i386 and the clang-with-libc++ builds (`make test-targets`); `make test-arm64` runs the tests
# of an arm64 build under qemu-user. `make test-under-load`
# runs the tests LOAD_RUNS times in a row (20 unless told) while stress-ng keeps every
# processor busy; LOAD_TESTS narrows them to a ctest pattern (LOAD_TESTS=end_to_end).

# The directory lines of make's own would be most of what make test says.
MAKEFLAGS += --no-print-directory

BUILD ?= build
SANITIZE_BUILD ?= build-sanitize
# The one folder the builds for other targets are made in, one after the other.
TARGET_BUILD ?= build-target
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=
FUZZ_SECONDS ?= 5
LOAD_RUNS ?= 20
LOAD_TESTS ?=

# Debian packages the build and the tests need (make test).
PACKAGES := cmake g++ make libgtest-dev python3 python3-pytest python3-pytest-xdist \
            python3-pexpect python3-pyte clang libclang-rt-14-dev man-db dpkg-dev file \
            util-linux lintian devscripts mandoc gzip miller csvkit sqlite3 libncurses-dev \
            strace ncurses-term tmux shellcheck pyflakes3 posh mksh stress-ng bindfs
# And those only the heavy tests need (make test-all).
ALL_PACKAGES := libreoffice-calc-nogui python3-pandas

# The tests are built also in a build directory configured before without them (the README's
# install steps configure build/ with -DBUILD_TESTING=OFF).
TEST_FLAGS := -DBUILD_TESTING=ON -DKELTRA_WERROR=ON -DKELTRA_REQUIRE_TESTS=ON

.PHONY: run build test test-all test-fresh test-under-load compilers test-targets test-i386 \
        test-libc++ test-arm64 deps deps-all format clean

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

# Builds keltra and its tests with GCC and clang, Debug and Release, warnings as errors; each
# build folder is removed once it has built (kept, with its build.log, when it fails), so
# that make test-all needs the room of one such build at a time.
compilers: deps
	@for compiler in g++ clang++; do for type in Debug Release; do \
	  dir="$(CURDIR)/build-$$compiler-$$type"; \
	  echo "make compilers: $$compiler $$type"; \
	  cmake -S "$(CURDIR)" -B "$$dir" -DCMAKE_CXX_COMPILER=$$compiler -DCMAKE_BUILD_TYPE=$$type \
	    $(TEST_FLAGS) $(CMAKE_FLAGS) >/dev/null && \
	  cmake --build "$$dir" -j $(JOBS) >"$$dir/build.log" 2>&1 || { cat "$$dir/build.log" >&2; exit 1; }; \
	  rm -rf "$$dir"; \
	done; done

# The unit and end-to-end tests of a build for another target, in $(TARGET_BUILD), removed
# once they pass: i386 natively and clang with libc++ (test-targets, which test-all runs), and
# arm64 under qemu-user. Each installs what it needs (tools/test-target says which, and the
# changes to the system it makes as root).
test-targets: test-i386 test-libc++

test-i386 test-libc++ test-arm64: deps
	@"$(CURDIR)/tools/test-target" $(@:test-%=%) "$(CURDIR)/$(TARGET_BUILD)" $(JOBS)

deps:
	@"$(CURDIR)/tools/install-deps" $(PACKAGES)

deps-all:
	@"$(CURDIR)/tools/install-deps" $(PACKAGES) $(ALL_PACKAGES)

# A line a step, the logs shown only when a step fails, and last `tests: N passed, ...`.
test: deps
	@CMAKE_FLAGS='$(CMAKE_FLAGS)' "$(CURDIR)/tools/run-tests" "$(CURDIR)" "$(CURDIR)/$(BUILD)" \
	  "$(CURDIR)/$(SANITIZE_BUILD)" $(JOBS) $(FUZZ_SECONDS)

# What make test leaves out, on the plain build make test made.
test-all: deps-all test
	@KELTRA_TEST_ALL=1 CMAKE_FLAGS='$(CMAKE_FLAGS)' "$(CURDIR)/tools/run-tests" --heavy \
	  "$(CURDIR)" "$(CURDIR)/$(BUILD)" "$(CURDIR)/$(SANITIZE_BUILD)" $(JOBS) $(FUZZ_SECONDS)

# The README's steps, make test among them, in a minimal Debian 12 made afresh and brought up
# to date (as root; skipped, and said so, where it cannot run): tools/test-fresh. Its package
# cache stays in build-fresh/ for the next run. FRESH_TARGET is the target it runs there.
FRESH_TARGET ?= test
test-fresh:
	@status=0; "$(CURDIR)/tools/test-fresh" "$(CURDIR)" "$(CURDIR)/build-fresh" $(FRESH_TARGET) || \
	  status=$$?; [ $$status -eq 0 ] || [ $$status -eq 77 ]

test-under-load: deps
	cmake -S "$(CURDIR)" -B "$(CURDIR)/$(BUILD)" $(TEST_FLAGS) $(CMAKE_FLAGS)
	cmake --build "$(CURDIR)/$(BUILD)" -j $(JOBS)
	TEST_JOBS=$(JOBS) "$(CURDIR)/tools/test-under-load" "$(CURDIR)/$(BUILD)" $(LOAD_RUNS) \
	  $(if $(LOAD_TESTS),-R '$(LOAD_TESTS)')

format:
	@clang-format -i $$(git -C "$(CURDIR)" ls-files '*.h' '*.cc')

clean:
	rm -rf "$(CURDIR)/$(BUILD)" "$(CURDIR)/$(SANITIZE_BUILD)" "$(CURDIR)/$(TARGET_BUILD)"
