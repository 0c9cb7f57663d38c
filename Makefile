# The way in: `make run` shows the cube, `make test` runs every test. Both
# first install the Debian packages that are missing.
BUILD ?= build
GENERATOR := Ninja

BUILD_PACKAGES := cmake ninja-build g++ pkg-config libgtest-dev libgmock-dev libbenchmark-dev \
	libpng-dev libsdl2-dev libgif-dev libx11-dev libxext-dev libxrender-dev
TEST_PACKAGES := xvfb xdotool tmux xterm clang libclang-rt-14-dev
SANITIZE_BUILD ?= build-sanitize
FUZZ_BUILD ?= build-fuzz
# Sanitizer findings end the run; leaks inside the window system's libraries are not ours.
SANITIZER_ENV := ASAN_OPTIONS=detect_leaks=1:abort_on_error=0 \
	UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	LSAN_OPTIONS=suppressions=$(CURDIR)/tests/sanitizer.supp:print_suppressions=0

.PHONY: all build run test bench deps test-deps animation web web-serve web-deps web-test-deps clean

all: build

deps:
	@tools/ensure-packages "to build the program" $(BUILD_PACKAGES)

test-deps: deps
	@tools/ensure-packages "to run the window, terminal (xterm for sixel) and fuzz tests" $(TEST_PACKAGES)

$(BUILD)/build.ninja:
	cmake -S . -B $(BUILD) -G $(GENERATOR) -DCMAKE_BUILD_TYPE=RelWithDebInfo

build: $(BUILD)/build.ninja
	cmake --build $(BUILD)

run: deps build
	@tools/run-or-record $(BUILD)

# The animation at the top of the README: one whole turn.
animation: deps build
	CUBE_DISPLAY=none CUBE_KEY_AT=256 CUBE_RECORD=docs/cube.gif ./$(BUILD)/cube

$(SANITIZE_BUILD)/build.ninja:
	cmake -S . -B $(SANITIZE_BUILD) -G $(GENERATOR) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCUBE_SANITIZE=ON

$(FUZZ_BUILD)/build.ninja:
	cmake -S . -B $(FUZZ_BUILD) -G $(GENERATOR) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCUBE_FUZZ=ON \
		-DCMAKE_CXX_COMPILER=clang++

WEB_BUILD ?= build-web
WEB_SOURCES := $(shell find geometry display app platform -name "*.cpp" -o -name "*.h") CMakeLists.txt \
	web/index.html tools/build-web

web-deps:
	@tools/ensure-packages "to compile the program for the browser" emscripten node-acorn

# node and npm from Debian only where the machine has none of its own.
web-test-deps: web-deps
	@tools/ensure-packages "to test the page in a real browser" chromium
	@command -v node >/dev/null && command -v npm >/dev/null || \
		tools/ensure-packages "to drive the browser in the page tests" nodejs npm
	@test -d tests/web/node_modules/playwright-core || \
		(echo "Installing playwright-core (it drives Debian's chromium and downloads no browser)." && \
		cd tests/web && npm ci --no-audit --no-fund)

$(WEB_BUILD)/cube.js: $(WEB_SOURCES)
	tools/build-web $(WEB_BUILD)

# The page: index.html, cube.js and cube.wasm in build-web/.
web: web-deps $(WEB_BUILD)/cube.js

web-serve: web
	node tools/serve-web.mjs $(WEB_BUILD)

# Every test: the page in a browser, the suite as built, the same suite
# under ASan and UBSan, and each fuzz target for a bounded time.
test: test-deps web-test-deps build web $(SANITIZE_BUILD)/build.ninja $(FUZZ_BUILD)/build.ninja
	cmake --build $(SANITIZE_BUILD)
	cmake --build $(FUZZ_BUILD)
	node tests/web/page_test.mjs $(WEB_BUILD) $(BUILD)/cube
	cd $(BUILD) && ctest --output-on-failure -j4
	cd $(SANITIZE_BUILD) && $(SANITIZER_ENV) ctest --output-on-failure -j4
	cd $(FUZZ_BUILD) && $(SANITIZER_ENV) ctest --output-on-failure -j4

# Every performance figure in one table; docs/performance.md keeps the latest.
bench: test-deps build
	@tools/ensure-packages "to count instructions" valgrind
	./$(BUILD)/bench/cube_bench docs/performance.md

clean:
	rm -rf $(BUILD) $(SANITIZE_BUILD) $(FUZZ_BUILD) $(WEB_BUILD)
