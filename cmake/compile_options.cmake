# The compiler options of every build of the code, native, for the page and
# for the cross tests: warnings, and IEEE arithmetic whatever the caller's
# CXXFLAGS say. These come after the caller's flags on the command line, so
# they win: no fused multiply-add, no reassociation, no assumption that
# there are no NaNs or infinities, so that each floating-point step of the
# angle tables and the scaler rounds where the code says on every
# processor (-ffast-math would fold the sine's quadrant rounding away and
# leave the cube unturned). And no linking in of the start-up code that
# flushes subnormals to zero.
add_link_options(-fno-fast-math $<$<CXX_COMPILER_ID:GNU>:-fno-unsafe-math-optimizations>)
add_compile_options(-ffp-contract=off -fno-fast-math -fno-associative-math -fno-reciprocal-math
                    -fno-finite-math-only -fsigned-zeros -Wall -Wextra -Wpedantic)
