# make run  - install dependencies, build and start Tovrel
# make test - install dependencies, build and run every test
BUILD_DIR ?= build
JOBS ?= $(shell nproc)

.PHONY: all deps build run test clean

all: build

deps:
	@scripts/install-deps

$(BUILD_DIR)/build.ninja:
	@cmake -S . -B $(BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null

build: deps $(BUILD_DIR)/build.ninja
	@cmake --build $(BUILD_DIR) -j $(JOBS)

run: build
	@if [ -z "$$DISPLAY" ] && [ -z "$$WAYLAND_DISPLAY" ]; then \
		echo "Tovrel is a desktop program and needs a desktop session (no DISPLAY or WAYLAND_DISPLAY is set)."; \
		echo "To run it without one, start it on a virtual display:"; \
		echo "    xvfb-run -a $(BUILD_DIR)/bin/Tovrel"; \
		exit 1; \
	fi
	@$(BUILD_DIR)/bin/Tovrel

test: build
	@cd $(BUILD_DIR) && ctest --output-on-failure -j $(JOBS)

clean:
	@rm -rf $(BUILD_DIR)
