# Entry point: `make test` and `make run` install what is missing, build and go.
BUILD ?= build
JOBS ?= $(shell nproc)
SUDO := $(shell [ "$$(id -u)" = 0 ] || echo sudo)

# fonts-roboto: the window's typeface; fonts-symbola: the moon and sun of the
# theme button, which the default fonts lack.
PACKAGES := cmake ninja-build g++ pkg-config qt6-base-dev qt6-svg-dev libqcustomplot-dev \
  libfftw3-dev portaudio19-dev libsqlite3-dev libssl-dev ffmpeg xvfb xauth \
  libgtest-dev libgmock-dev libbenchmark-dev fonts-roboto fonts-symbola

.PHONY: deps configure build test run clean

deps:
	@missing=$$(for p in $(PACKAGES); do \
	    dpkg-query -W -f='$${Status}\n' $$p 2>/dev/null | grep -q '^install ok installed' || echo $$p; \
	  done); \
	if [ -n "$$missing" ]; then \
	  echo "Installing:" $$missing; \
	  $(SUDO) apt-get update && \
	  DEBIAN_FRONTEND=noninteractive $(SUDO) apt-get install -y --no-install-recommends $$missing; \
	fi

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

clean:
	rm -rf $(BUILD)
