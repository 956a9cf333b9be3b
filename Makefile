# Entry point: `make test` and `make run` install what is missing, build and go.
BUILD ?= build
JOBS ?= $(shell nproc)
SUDO := $(shell [ "$$(id -u)" = 0 ] || echo sudo)

# fonts-roboto: the window's typeface; fonts-symbola: the moon and sun of the
# theme button, which the default fonts lack; clang-format: the format check;
# time: GNU time, with which bench/compare.sh measures the peak memory.
PACKAGES := cmake ninja-build g++ pkg-config qt6-base-dev qt6-svg-dev libqcustomplot-dev \
  libfftw3-dev portaudio19-dev libsqlite3-dev libssl-dev ffmpeg xvfb xauth \
  libgtest-dev libgmock-dev libbenchmark-dev fonts-roboto fonts-symbola \
  clang-format time

# The fuzz targets need clang and its fuzzer runtime.
FUZZ_PACKAGES := clang libclang-rt-14-dev

.PHONY: deps fuzz-deps configure build test run clean sanitize fuzz fuzz-corpus

# $(call install_missing,<packages>)
define install_missing
	@missing=$$(for p in $(1); do \
	    dpkg-query -W -f='$${Status}\n' $$p 2>/dev/null | grep -q '^install ok installed' || echo $$p; \
	  done); \
	if [ -n "$$missing" ]; then \
	  echo "Installing:" $$missing; \
	  $(SUDO) apt-get update && \
	  DEBIAN_FRONTEND=noninteractive $(SUDO) apt-get install -y --no-install-recommends $$missing; \
	fi
endef

deps:
	$(call install_missing,$(PACKAGES))

fuzz-deps: deps
	$(call install_missing,$(FUZZ_PACKAGES))

configure: deps
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release

build: configure
	cmake --build $(BUILD) -j $(JOBS)

# The program reads icons/ and writes users.db, original.wav and
# reconstructed.wav in its working folder: that is $(RUN_DIR), not the sources.
RUN_DIR ?= $(BUILD)/run
run: build
	mkdir -p $(RUN_DIR)
	ln -sfn $(abspath icons) $(RUN_DIR)/icons
	cd $(RUN_DIR) && $(abspath $(BUILD))/app/voq

test: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

# The library and every test built with AddressSanitizer and
# UndefinedBehaviorSanitizer; any report ends its test with a failure.
SANITIZE_BUILD ?= build-asan
SANITIZER_ENV := ASAN_OPTIONS=halt_on_error=1:detect_leaks=1:abort_on_error=1 \
  UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
  LSAN_OPTIONS=suppressions=$(abspath tests/support/lsan.supp):print_suppressions=0
# SANITIZE_FLAGS: further CMake settings (CI adds -DVOQ_WERROR=ON).
SANITIZE_FLAGS ?=
sanitize: deps
	cmake -S . -B $(SANITIZE_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVOQ_SANITIZE=ON -DVOQ_BUILD_BENCH=OFF $(SANITIZE_FLAGS)
	cmake --build $(SANITIZE_BUILD) -j $(JOBS)
	$(SANITIZER_ENV) ctest --test-dir $(SANITIZE_BUILD) --output-on-failure -j $(JOBS)

# Every fuzz target for FUZZ_SECONDS from its seed corpus under fuzz/corpus/.
FUZZ_BUILD ?= build-fuzz
FUZZ_SECONDS ?= 30
$(FUZZ_BUILD)/build.ninja:
	CC=clang CXX=clang++ cmake -S . -B $(FUZZ_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DVOQ_BUILD_FUZZ=ON -DVOQ_BUILD_APP=OFF -DVOQ_BUILD_BENCH=OFF
fuzz: fuzz-deps $(FUZZ_BUILD)/build.ninja
	cmake --build $(FUZZ_BUILD) -j $(JOBS) --target fuzz_targets
	fuzz/run.sh $(FUZZ_BUILD) $(FUZZ_SECONDS)

# Rewrites the committed seed corpora from our own coders and writers.
fuzz-corpus: fuzz-deps $(FUZZ_BUILD)/build.ninja
	cmake --build $(FUZZ_BUILD) -j $(JOBS) --target voq-fuzz-corpus
	$(FUZZ_BUILD)/fuzz/voq-fuzz-corpus fuzz/corpus

clean:
	rm -rf $(BUILD) $(SANITIZE_BUILD) $(FUZZ_BUILD)
