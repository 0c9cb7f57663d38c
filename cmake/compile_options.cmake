# The compiler options of every build of the code, native, for the page and
# for the cross tests: warnings, and no fused multiply-add, so that each
# floating-point operation rounds where the code says (the projection's
# steps, the angle tables) on processors that have one.
add_compile_options(-ffp-contract=off -Wall -Wextra -Wpedantic)
