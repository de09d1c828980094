# The Windows resources of an executable: the icon and the version
# information of packaging/windows/merrowindstu.rc. The icon is made from
# packaging/merrowindstu.svg at build time (tools/windows/make_icon.sh:
# rsvg-convert and icotool, installed by tools/setup.sh).
#   mw_windows_resources(TARGET [UPDATER])
set(MW_WINDOWS_RESOURCE_DIR ${PROJECT_BINARY_DIR}/windows-resources)
set(MW_WINDOWS_ICON ${MW_WINDOWS_RESOURCE_DIR}/merrowindstu.ico)
add_custom_command(OUTPUT ${MW_WINDOWS_ICON}
  COMMAND bash ${PROJECT_SOURCE_DIR}/tools/windows/make_icon.sh ${PROJECT_SOURCE_DIR}/packaging/merrowindstu.svg
          ${MW_WINDOWS_ICON}
  DEPENDS ${PROJECT_SOURCE_DIR}/packaging/merrowindstu.svg ${PROJECT_SOURCE_DIR}/tools/windows/make_icon.sh
  VERBATIM)
add_custom_target(mw_windows_icon DEPENDS ${MW_WINDOWS_ICON})

function(mw_windows_resources target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "UPDATER" "" "")
  set(rc ${PROJECT_SOURCE_DIR}/packaging/windows/merrowindstu.rc)
  target_sources(${target} PRIVATE ${rc})
  # The version as four numbers for the binary fields, and as written.
  set(parts "${PROJECT_VERSION_MAJOR}" "${PROJECT_VERSION_MINOR}" "${PROJECT_VERSION_PATCH}" "${PROJECT_VERSION_TWEAK}")
  set(numbers)
  foreach(part IN LISTS parts)
    if(part STREQUAL "")
      set(part 0)
    endif()
    list(APPEND numbers ${part})
  endforeach()
  list(JOIN numbers "," version)
  set(definitions MW_RC_VERSION=${version} MW_RC_VERSION_TEXT=${PROJECT_VERSION})
  if(arg_UPDATER)
    list(APPEND definitions MW_RC_UPDATER)
  endif()
  target_compile_definitions(${target} PRIVATE $<$<COMPILE_LANGUAGE:RC>:${definitions}>)
  target_include_directories(${target} PRIVATE $<$<COMPILE_LANGUAGE:RC>:${MW_WINDOWS_RESOURCE_DIR}>)
  set_source_files_properties(${rc} TARGET_DIRECTORY ${target} PROPERTIES OBJECT_DEPENDS ${MW_WINDOWS_ICON})
  add_dependencies(${target} mw_windows_icon)
endfunction()
