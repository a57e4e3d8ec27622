# make run  - install dependencies, build the program and start it (needs a display)
# make test - install dependencies, build everything (program, tests, benchmarks) and run every test
BUILD_DIR ?= build
JOBS ?= $(shell nproc)

.PHONY: all deps configure build program run test clean check-display

all: build

deps:
	@scripts/install-deps

$(BUILD_DIR)/build.ninja:
	@cmake -S . -B $(BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null

configure: deps $(BUILD_DIR)/build.ninja

build: configure
	@cmake --build $(BUILD_DIR) -j $(JOBS)

program: configure
	@cmake --build $(BUILD_DIR) -j $(JOBS) --target Tovrel

# Before anything is built: a desktop program cannot start without a display.
check-display:
	@if [ -z "$$DISPLAY" ] && [ -z "$$WAYLAND_DISPLAY" ]; then \
		echo "Tovrel is a desktop program and needs a desktop session (no DISPLAY or WAYLAND_DISPLAY is set)."; \
		echo "To run it without one, build it and start it on a virtual display:"; \
		echo "    make program && xvfb-run -a $(BUILD_DIR)/bin/Tovrel"; \
		exit 1; \
	fi

run: check-display
	@$(MAKE) --no-print-directory program
	@$(BUILD_DIR)/bin/Tovrel

test: build
	@cd $(BUILD_DIR) && ctest --output-on-failure -j $(JOBS)

clean:
	@rm -rf $(BUILD_DIR)
