# Compiler flags shared by every Vantry target.
add_library(vantry_options INTERFACE)
target_compile_options(vantry_options INTERFACE -Wall -Wextra -Wpedantic)
if(VANTRY_WARNINGS_AS_ERRORS)
    target_compile_options(vantry_options INTERFACE -Werror)
endif()
if(VANTRY_SANITIZE)
    target_compile_options(vantry_options INTERFACE
        -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=all)
    target_link_options(vantry_options INTERFACE -fsanitize=address,undefined)
endif()
