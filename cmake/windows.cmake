# Install rules of the Windows build: `cmake --install BUILD --prefix STAGE`
# fills the staging folder that the installer (packaging/windows) takes as
# it stands, the install folder's layout:
#
#   merrowindstu.exe, update.exe, every run-time module (mw_*.dll)
#   Qt's libraries and the plug-ins the programs load (platforms/, styles/,
#   imageformats/, multimedia/, tls/), MariaDB Connector/C, libsodium,
#   OpenSSL (libssl-3-x64.dll, libcrypto-3-x64.dll) and
#   MinGW's run-time libraries, all beside the programs, where Windows
#   looks for a program's libraries first
#   translations/        Qt's Korean texts (qtbase_ko.qm), which the
#                        programs look for there first
#   deployment.ini       the commented example of the deployment settings,
#                        which the installer puts in the machine's settings
#                        folder when it has none (never in the install folder)
#
# MW_WINDOWS_PREFIX is the toolchain's folder (tools/windows/toolchain.sh).

install(TARGETS merrowindstu update RUNTIME DESTINATION .)
include(${CMAKE_CURRENT_LIST_DIR}/modules.cmake)
install(TARGETS ${MW_MODULE_TARGETS} LIBRARY DESTINATION . RUNTIME DESTINATION .)

set(MW_QT_PREFIX ${QT6_INSTALL_PREFIX})
foreach(library Core Gui Widgets Network Multimedia)
  install(FILES ${MW_QT_PREFIX}/bin/Qt6${library}.dll DESTINATION .)
endforeach()
set(MW_QT_PLUGINS
  platforms/qwindows.dll
  styles/qwindowsvistastyle.dll
  imageformats/qgif.dll imageformats/qico.dll imageformats/qjpeg.dll
  multimedia/windowsmediaplugin.dll
  tls/qschannelbackend.dll tls/qcertonlybackend.dll)
foreach(plugin IN LISTS MW_QT_PLUGINS)
  get_filename_component(folder ${plugin} DIRECTORY)
  install(FILES ${MW_QT_PREFIX}/${QT6_INSTALL_PLUGINS}/${plugin} DESTINATION ${folder})
endforeach()

# The libraries linked through pkg-config, and the compiler's own.
file(GLOB MW_WINDOWS_LIBRARIES
  ${MW_WINDOWS_PREFIX}/bin/libsodium-*.dll
  ${MW_WINDOWS_PREFIX}/bin/libssl-3-x64.dll ${MW_WINDOWS_PREFIX}/bin/libcrypto-3-x64.dll
  ${MW_WINDOWS_PREFIX}/lib/mariadb/libmariadb.dll
  ${MW_WINDOWS_PREFIX}/runtime/*.dll)
if(NOT MW_WINDOWS_LIBRARIES)
  message(FATAL_ERROR "MW_WINDOWS_PREFIX (${MW_WINDOWS_PREFIX}) holds no libraries: build it with tools/windows/toolchain.sh")
endif()
install(FILES ${MW_WINDOWS_LIBRARIES} DESTINATION .)

install(FILES ${MW_QT_KOREAN_QM} DESTINATION translations)

install(FILES ${PROJECT_SOURCE_DIR}/packaging/deployment.ini DESTINATION .)
