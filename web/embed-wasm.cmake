# Writes the page's WebAssembly into a script, cube-wasm.js, for a page
# opened from a file: browsers fetch nothing from a file, but they run a
# script beside the page. A served page never asks for it.
# Usage: cmake -DWASM=cube.wasm -DOUT=cube-wasm.js -P embed-wasm.cmake
file(READ "${WASM}" hex HEX)
file(WRITE "${OUT}.tmp" "// The WebAssembly of cube.js, for a page opened from a file.\nvar cubeWasmHex = '${hex}';\n")
file(RENAME "${OUT}.tmp" "${OUT}")
