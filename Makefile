# The way in: `make run` shows the cube, `make test` runs every test. Both
# first install the Debian packages that are missing; `make run` builds and
# installs only what the program needs.
BUILD ?= build
PACKAGE_BUILD ?= build-package
GENERATOR := Ninja
PREFIX ?= /usr/local
CONFIGURE := cmake -S . -G $(GENERATOR) -DCMAKE_BUILD_TYPE=RelWithDebInfo

# libdecor's plugin draws the window's title bar and close button where a
# Wayland compositor leaves them to the program (weston, GNOME); Debian only
# recommends it with SDL, and recommended packages are not installed here.
BUILD_PACKAGES := cmake ninja-build g++ pkg-config libpng-dev libsdl2-dev libgif-dev libx11-dev libxext-dev \
	libxrender-dev libavformat-dev libavcodec-dev libswscale-dev libavutil-dev libwayland-dev \
	libdecor-0-plugin-1-cairo
# The window tests' desktops: Xvfb at every depth, weston with Xwayland,
# and the window managers openbox, fluxbox and xfwm4.
TEST_PACKAGES := libgtest-dev libgmock-dev libbenchmark-dev xvfb xdotool tmux xterm clang libclang-rt-14-dev ffmpeg weston \
	xwayland openbox fluxbox xfwm4 dbus-x11 man-db desktop-file-utils appstream
SANITIZE_BUILD ?= build-sanitize
FUZZ_BUILD ?= build-fuzz
# Sanitizer findings end the run; leaks inside the window system's libraries are not ours.
SANITIZER_ENV := ASAN_OPTIONS=detect_leaks=1:abort_on_error=0 \
	UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	LSAN_OPTIONS=suppressions=$(CURDIR)/tests/sanitizer.supp:print_suppressions=0

.PHONY: all build test-build run install install-strip uninstall package icons test bench deps test-deps animation \
	machines web web-serve web-deps web-test-deps cross-test cross-test-deps clean

all: build

deps:
	@tools/ensure-packages "to build the program" $(BUILD_PACKAGES)

test-deps: deps
	@tools/ensure-packages "to build and run the tests (xterm for sixel, desktops for the window) and the benchmark" $(TEST_PACKAGES)

$(BUILD)/build.ninja:
	$(CONFIGURE) -B "$(BUILD)"

# The program and its window and video modules only, even in a tree configured for tests.
build: $(BUILD)/build.ninja
	cmake --build "$(BUILD)" --target cube cube_window cube_video cube_dist

# Configures the tree $(1) (with the options $(2)) for the tests and the
# benchmark too, unless it already is: whichever of `make run` and
# `make test` came first, one tree serves both.
WITH_TESTS = grep -qs '^BUILD_TESTING:BOOL=ON$$' "$(1)/CMakeCache.txt" || $(CONFIGURE) -B "$(1)" -DBUILD_TESTING=ON $(2)

test-build:
	@$(call WITH_TESTS,$(BUILD))
	cmake --build "$(BUILD)"

run: deps build
	@tools/run-or-record "$(BUILD)"

# cube in $(PREFIX)/bin, its window and video modules in $(PREFIX)/lib/cube,
# the man page, desktop entry, icons, metainfo, licence and README under
# $(PREFIX)/share; DESTDIR stages the whole tree elsewhere, as packagers do.
# It builds and installs only: missing libraries are named, never installed
# (`make deps` installs them). `install-strip` strips the binaries.
# The list of what was installed, DESTDIR included, kept apart from
# CMake's own, which every `cmake --install` of the tree (the tests' too)
# writes anew and without DESTDIR.
INSTALLED = "$(BUILD)/installed_files.txt"
KEEP_INSTALLED = DESTDIR="$(DESTDIR)" awk '{ print ENVIRON["DESTDIR"] $$0 }' "$(BUILD)/install_manifest.txt" > $(INSTALLED)

install: build
	DESTDIR="$(DESTDIR)" cmake --install "$(BUILD)" --prefix "$(PREFIX)"
	$(KEEP_INSTALLED)

install-strip: build
	DESTDIR="$(DESTDIR)" cmake --install "$(BUILD)" --prefix "$(PREFIX)" --strip
	$(KEEP_INSTALLED)

# Removes exactly what the last `make install` from $(BUILD) put.
uninstall:
	cmake -DMANIFEST=$(INSTALLED) -P cmake/uninstall.cmake

# A Debian package in $(PACKAGE_BUILD)/package/, the program in /usr/games,
# built with Debian's hardening flags and checked by lintian.
package: deps
	@tools/ensure-packages "to make and check the Debian package" dpkg-dev lintian
	CXXFLAGS="$$(dpkg-buildflags --get CPPFLAGS) $$(dpkg-buildflags --get CXXFLAGS)" \
	LDFLAGS="$$(dpkg-buildflags --get LDFLAGS) -Wl,-z,now" \
	cmake -S . -G $(GENERATOR) -B "$(PACKAGE_BUILD)" -DCMAKE_BUILD_TYPE=None -DCMAKE_INSTALL_PREFIX=/usr \
		-DCMAKE_INSTALL_BINDIR=games -DCUBE_DEBIAN_DOCS=ON
	cmake --build "$(PACKAGE_BUILD)"
	rm -rf "$(PACKAGE_BUILD)/package"
	cd "$(PACKAGE_BUILD)" && cpack
	lintian --fail-on error,warning "$(PACKAGE_BUILD)"/package/cube_*.deb

# The icon in dist/icons/, from the program's own projection.
icons: build
	@tools/ensure-packages "to draw the icon at its sizes" librsvg2-bin
	tools/make-icons "$(BUILD)" dist/icons

# The animation at the top of the README, and the video beside it: one whole turn at 4:3.
animation: deps build
	CUBE_DISPLAY=none CUBE_KEY_AT=256 CUBE_RECORD=docs/cube.gif "$(BUILD)/cube"
	CUBE_DISPLAY=none CUBE_KEY_AT=256 CUBE_RECORD=docs/cube.mp4 "$(BUILD)/cube"
	CUBE_DISPLAY=none CUBE_KEY_AT=20 CUBE_RECORD=docs/cube.png CUBE_RECORD_SIZE=1280x960 "$(BUILD)/cube"

# Each emulated machine as its monitor showed it: a filmstrip of consecutive
# refreshes in docs/machines/, a short video in $(BUILD)/machines/.
machines: deps build
	@tools/ensure-packages "to lay the recorded refreshes out as filmstrips" ffmpeg
	tools/machine-films "$(BUILD)" docs/machines "$(BUILD)/machines"

$(FUZZ_BUILD)/build.ninja:
	$(CONFIGURE) -B "$(FUZZ_BUILD)" -DCUBE_FUZZ=ON -DCMAKE_CXX_COMPILER=clang++

WEB_BUILD ?= build-web
WEB_SOURCES := $(shell find geometry display app platform -name "*.cpp" -o -name "*.h") CMakeLists.txt \
	web/index.html tools/build-web

web-deps:
	@tools/ensure-packages "to compile the program for the browser" emscripten node-acorn

# node and npm from Debian only where the machine has none of its own.
web-test-deps: web-deps
	@tools/ensure-packages "to test the page in the browsers people use" chromium firefox-esr webkit2gtk-driver
	@command -v node >/dev/null && command -v npm >/dev/null || \
		tools/ensure-packages "to drive the browser in the page tests" nodejs npm
	@test -d tests/web/node_modules/playwright-core && test -d tests/web/node_modules/ws || \
		(echo "Installing playwright-core and ws (they drive Debian's browsers and download none)." && \
		cd tests/web && npm ci --no-audit --no-fund)

$(WEB_BUILD)/cube.js: $(WEB_SOURCES)
	tools/build-web "$(WEB_BUILD)"

# The page: index.html, cube.js, cube.wasm and cube-wasm.js (for a page opened
# from a file) in build-web/.
web: web-deps $(WEB_BUILD)/cube.js

# PORT=N serves on another port.
PORT ?= 8000
web-serve: web
	node tools/serve-web.mjs "$(WEB_BUILD)" "$(PORT)"

# The headless program built for other processors (i386, armhf, arm64,
# s390x, run under qemu) and with other floating-point modes (x87, unsafe
# maths flags): the same pictures as here, byte for byte; and the cross
# tests there and in WebAssembly (run under node).
CROSS_PACKAGES := g++-i686-linux-gnu g++-arm-linux-gnueabihf g++-aarch64-linux-gnu g++-s390x-linux-gnu qemu-user
CROSS_BUILD ?= build-cross
WASM_TEST_BUILD ?= build-wasm-tests

cross-test-deps: web-deps
	@tools/ensure-packages "to build the program for other processors and run it under qemu" $(CROSS_PACKAGES)

cross-test: cross-test-deps build
	tools/cross-test "$(BUILD)/cube" "$(CROSS_BUILD)" "$(WASM_TEST_BUILD)"

# Every test: the program on other processors and in WebAssembly, the page
# in a browser, the suite as built, the same suite under ASan and UBSan, and
# each fuzz target for a bounded time.
test: test-deps web-test-deps test-build web $(FUZZ_BUILD)/build.ninja cross-test package
	@$(call WITH_TESTS,$(SANITIZE_BUILD),-DCUBE_SANITIZE=ON)
	cmake --build "$(SANITIZE_BUILD)"
	cmake --build "$(FUZZ_BUILD)"
	node tests/web/page_test.mjs "$(WEB_BUILD)" "$(BUILD)/cube"
	node tests/web/browsers_test.mjs "$(WEB_BUILD)" "$(BUILD)/cube"
	node tests/web/server_test.mjs "$(WEB_BUILD)"
	node tests/web/video_test.mjs "$(BUILD)/cube"
	cd "$(BUILD)" && ctest --output-on-failure --no-tests=error -j4
	cd "$(SANITIZE_BUILD)" && $(SANITIZER_ENV) ctest --output-on-failure --no-tests=error -j4
	cd "$(FUZZ_BUILD)" && $(SANITIZER_ENV) ctest --output-on-failure --no-tests=error -j4

# Every performance figure in one table; docs/performance.md keeps the latest,
# docs/performance-page.md the page's.
bench: test-deps test-build web-test-deps web
	@tools/ensure-packages "to count instructions, to load every core and to weigh mlterm" valgrind stress-ng mlterm
	"$(BUILD)/bench/cube_bench" docs/performance.md
	node bench/page_bench.mjs "$(WEB_BUILD)" docs/performance-page.md

clean:
	rm -rf "$(BUILD)" "$(SANITIZE_BUILD)" "$(FUZZ_BUILD)" "$(WEB_BUILD)" "$(CROSS_BUILD)" "$(WASM_TEST_BUILD)" \
		"$(PACKAGE_BUILD)"

# The build trees are make's targets, which cannot hold spaces: such a path
# is refused before anything is written.
BUILD_TREES := BUILD SANITIZE_BUILD FUZZ_BUILD WEB_BUILD CROSS_BUILD WASM_TEST_BUILD PACKAGE_BUILD
$(foreach tree,$(BUILD_TREES),$(if $(filter-out 1,$(words $($(tree)))),\
	$(error $(tree)="$($(tree))": a build folder must be one path without spaces)))
