# MW_MODULE_TARGETS: every run-time module target of the tree (not of the
# tests or benchmarks). The programs load them from beside their own
# executables, so every installation (the Debian package, the Windows
# staging folder) puts them there.
function(mw_collect_modules dir out)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  set(found)
  foreach(t IN LISTS targets)
    get_target_property(type ${t} TYPE)
    if(type STREQUAL "MODULE_LIBRARY")
      list(APPEND found ${t})
    endif()
  endforeach()
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(sub IN LISTS subdirs)
    if(sub MATCHES "^${PROJECT_SOURCE_DIR}/(tests|bench)(/|$)")
      continue()
    endif()
    mw_collect_modules(${sub} more)
    list(APPEND found ${more})
  endforeach()
  set(${out} ${found} PARENT_SCOPE)
endfunction()
mw_collect_modules(${PROJECT_SOURCE_DIR} MW_MODULE_TARGETS)
