# The Windows build: static dependencies from RG_WINDOWS_DEPS (see scripts/windows.sh), the C
# and C++ run-times linked in, and the native tools of a Linux build (RG_HOST_BUILD) to make
# the resources.
set(RG_WINDOWS_DEPS "" CACHE PATH "Prefix of the cross-built static dependencies")
set(RG_HOST_BUILD "" CACHE PATH "A Linux build folder, for the resource tools")
if(NOT RG_WINDOWS_DEPS OR NOT RG_HOST_BUILD)
  message(FATAL_ERROR "The Windows build needs -DRG_WINDOWS_DEPS=... and -DRG_HOST_BUILD=...")
endif()
list(PREPEND CMAKE_PREFIX_PATH "${RG_WINDOWS_DEPS}")
list(PREPEND CMAKE_FIND_ROOT_PATH "${RG_WINDOWS_DEPS}")

# Vista's API level, NOMINMAX so that std::min and std::max stay usable.
add_compile_definitions(_WIN32_WINNT=0x0600 WINVER=0x0600 NOMINMAX)
# Every source sees Win32's WCHAR as char16_t, whatever it includes first.
add_compile_options("SHELL:-include ${PROJECT_SOURCE_DIR}/src/platform/windows/utf16_unit.h")
add_link_options(-static -static-libgcc -static-libstdc++)

# zlib's static library, not its import library: Windows ships no zlib1.dll.
set(ZLIB_USE_STATIC_LIBS ON)
find_package(ZLIB REQUIRED)
find_package(JPEG REQUIRED)
find_package(PNG REQUIRED)
find_package(TIFF REQUIRED)
# A static libtiff brings its codecs' libraries with it.
set_property(TARGET TIFF::TIFF APPEND PROPERTY INTERFACE_LINK_LIBRARIES JPEG::JPEG ZLIB::ZLIB)
find_library(RG_LCMS2_LIBRARY NAMES lcms2 REQUIRED)
find_path(RG_LCMS2_INCLUDE lcms2.h REQUIRED)
add_library(PkgConfig::LCMS2 STATIC IMPORTED)
set_target_properties(PkgConfig::LCMS2 PROPERTIES IMPORTED_LOCATION "${RG_LCMS2_LIBRARY}"
                      INTERFACE_INCLUDE_DIRECTORIES "${RG_LCMS2_INCLUDE}")

add_executable(rg_host_embed_resources IMPORTED)
set_target_properties(rg_host_embed_resources PROPERTIES
  IMPORTED_LOCATION "${RG_HOST_BUILD}/resources/rg_embed_resources")
set(RG_HOST_RESOURCES "${RG_HOST_BUILD}/resources")

# The system's COM interfaces (IUnknown and the rest) declare no destructor at all: every
# interface and class over them would warn.
list(REMOVE_ITEM RG_WARNINGS -Wnon-virtual-dtor)

# What ships carries no debug sections: they go to a symbols file beside the binary
# (NAME.debug), which the binary names through its debug link.
function(rg_split_debug_info target)
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND "${CMAKE_OBJCOPY}" --only-keep-debug "$<TARGET_FILE:${target}>"
            "$<TARGET_FILE:${target}>.debug"
    COMMAND "${CMAKE_OBJCOPY}" --strip-debug
            "--add-gnu-debuglink=$<TARGET_FILE:${target}>.debug" "$<TARGET_FILE:${target}>"
    WORKING_DIRECTORY "$<TARGET_FILE_DIR:${target}>"
    VERBATIM)
endfunction()
