# The project's two commands are `make demo` and `make test`; both install
# what they need and build first.
BUILD ?= build
JOBS  ?= $(shell nproc)
CMAKE_FLAGS ?= -DCMAKE_BUILD_TYPE=RelWithDebInfo

.PHONY: all deps build install package test sanitize fuzz fuzz-replay demo bench bench-programs format clean

all: build

deps:
	@tools/install-deps

build:
	@cmake -S . -B $(BUILD) $(CMAKE_FLAGS) >/dev/null
	@cmake --build $(BUILD) -j $(JOBS)

# What ships, installed under PREFIX (DESTDIR is honoured), or made into a
# Debian package for /usr (build/kivo_<version>_<arch>.deb). Each sets the
# build's install prefix, which the pkg-config file names, and builds only
# what ships: the programs, the manual page, the desktop entries.
PREFIX ?= /usr/local
install:
	@cmake -S . -B $(BUILD) $(CMAKE_FLAGS) -DCMAKE_INSTALL_PREFIX=$(PREFIX) >/dev/null
	@cmake --build $(BUILD) -j $(JOBS) --target kivo-shipped
	@cmake --install $(BUILD)

package:
	@cmake -S . -B $(BUILD) $(CMAKE_FLAGS) -DCMAKE_INSTALL_PREFIX=/usr >/dev/null
	@cmake --build $(BUILD) -j $(JOBS) --target kivo-shipped
	@cd $(BUILD) && cpack -G DEB

test: deps
	@$(MAKE) --no-print-directory build
	@tools/run-tests $(BUILD)

# The whole suite again, built with AddressSanitizer and UndefinedBehaviorSanitizer.
sanitize: deps
	@tools/run-sanitizer-tests build-asan

# libFuzzer harnesses of every parser of outside bytes, in build-fuzz/:
# FUZZ_SECONDS of fuzzing each, or one pass over the committed corpus.
FUZZ_SECONDS ?= 60
fuzz: deps
	@tools/run-fuzz $(FUZZ_SECONDS)

fuzz-replay: deps
	@tools/run-fuzz --replay

demo: deps
	@$(MAKE) --no-print-directory build
	@tools/demo $(BUILD)

# Medians of the components beside curl and plain baselines, on the local
# stand-ins under Xvfb: a report, never a failure on a figure. Not run by CI.
# Only the programs it runs are built.
BENCH_RUNS ?= 5
BENCH_TARGETS = kivo-host KivoEvernotePlugin KivoBoxPlugin Evernote Parcelon \
                evernote-standin box-standin kivo-bench-upload
bench: deps
	@$(MAKE) --no-print-directory bench-programs
	@tools/bench $(BUILD) --runs $(BENCH_RUNS)

bench-programs:
	@cmake -S . -B $(BUILD) $(CMAKE_FLAGS) >/dev/null
	@cmake --build $(BUILD) -j $(JOBS) --target $(BENCH_TARGETS)

format:
	@git ls-files '*.cpp' '*.h' | xargs clang-format -i

clean:
	rm -rf $(BUILD)
