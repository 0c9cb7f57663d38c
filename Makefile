# The way in: `make run` shows the cube, `make test` runs every test. Both
# first install the Debian packages that are missing.
BUILD ?= build
GENERATOR := Ninja

BUILD_PACKAGES := cmake ninja-build g++ pkg-config libgtest-dev libgmock-dev libbenchmark-dev \
	libpng-dev libsdl2-dev libgif-dev
TEST_PACKAGES := xvfb xauth xdotool x11-utils imagemagick tmux

.PHONY: all build run test bench deps test-deps animation clean

all: build

deps:
	@tools/ensure-packages "to build the program" $(BUILD_PACKAGES)

test-deps: deps
	@tools/ensure-packages "to run the window and terminal tests" $(TEST_PACKAGES)

$(BUILD)/build.ninja:
	cmake -S . -B $(BUILD) -G $(GENERATOR) -DCMAKE_BUILD_TYPE=RelWithDebInfo

build: $(BUILD)/build.ninja
	cmake --build $(BUILD)

run: deps build
	@tools/run-or-record $(BUILD)

# The animation at the top of the README: one whole turn.
animation: deps build
	CUBE_DISPLAY=none CUBE_KEY_AT=256 CUBE_RECORD=docs/cube.gif ./$(BUILD)/cube

test: test-deps build
	cd $(BUILD) && ctest --output-on-failure -j4

# Every performance figure in one table; docs/performance.md keeps the latest.
bench: test-deps build
	@tools/ensure-packages "to count instructions" valgrind
	./$(BUILD)/bench/cube_bench docs/performance.md

clean:
	rm -rf $(BUILD)
