# The client code of the Wayland protocols the wayland/ adapters speak, made by Debian's
# wayland-scanner from the descriptions in this folder (none of them is in a Debian package).
find_program(WAYLAND_SCANNER wayland-scanner REQUIRED)
pkg_check_modules(WaylandClient REQUIRED IMPORTED_TARGET wayland-client)


set(VANTRY_PROTOCOL_DIR ${CMAKE_CURRENT_BINARY_DIR}/wayland-protocols)
file(MAKE_DIRECTORY ${VANTRY_PROTOCOL_DIR})
set(VANTRY_PROTOCOL_SOURCES)
foreach(protocol ext-data-control-v1 wlr-data-control-unstable-v1 virtual-keyboard-unstable-v1)
    set(xml ${CMAKE_CURRENT_LIST_DIR}/${protocol}.xml)
    add_custom_command(
        OUTPUT ${VANTRY_PROTOCOL_DIR}/${protocol}-client-protocol.h
               ${VANTRY_PROTOCOL_DIR}/${protocol}-protocol.c
        COMMAND ${WAYLAND_SCANNER} client-header ${xml}
                ${VANTRY_PROTOCOL_DIR}/${protocol}-client-protocol.h
        COMMAND ${WAYLAND_SCANNER} private-code ${xml} ${VANTRY_PROTOCOL_DIR}/${protocol}-protocol.c
        DEPENDS ${xml}
        VERBATIM)
    list(APPEND VANTRY_PROTOCOL_SOURCES ${VANTRY_PROTOCOL_DIR}/${protocol}-protocol.c
         ${VANTRY_PROTOCOL_DIR}/${protocol}-client-protocol.h)
endforeach()

add_library(VantryWaylandProtocols STATIC ${VANTRY_PROTOCOL_SOURCES})
set_target_properties(VantryWaylandProtocols PROPERTIES POSITION_INDEPENDENT_CODE ON)
target_include_directories(VantryWaylandProtocols PUBLIC ${VANTRY_PROTOCOL_DIR})
target_link_libraries(VantryWaylandProtocols PUBLIC PkgConfig::WaylandClient)
# Only the wayland/ adapters see the generated headers.
set_source_files_properties(
    wayland/VirtualKeyboardSender.cpp wayland/WaylandConnection.cpp wayland/WaylandPasteboard.cpp
    PROPERTIES INCLUDE_DIRECTORIES "${VANTRY_PROTOCOL_DIR}")
