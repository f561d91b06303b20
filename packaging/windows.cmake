# The Windows installer: keyvane.exe with Qt as DLLs beside it (Print Support among them; the
# platform plugin, the style, the image formats and Qt's Russian translations), the MinGW
# runtime DLLs, the licence texts, and an NSIS installer made by CPack with Russian texts.
# Configured by scripts/windows/package.sh; the layout is the installed folder itself.
set(here ${CMAKE_CURRENT_LIST_DIR}/windows)

install(TARGETS keyvane RUNTIME DESTINATION .)
install(FILES ${here}/qt.conf ${here}/LICENSE.txt DESTINATION .)

# Qt's libraries and the plugins the station loads: the Windows platform, the native style, and
# JPEG and GIF pictures (the About picture and logos may be either; PNG and BMP are built in).
# Print Support is required here: the reports window prints only when its Qt has it, and a desk
# without printing is not a build to ship. Its Windows printer support is built into the DLL.
find_package(Qt6 REQUIRED COMPONENTS PrintSupport)
foreach(lib Core Gui Widgets PrintSupport)
  install(FILES $<TARGET_FILE:Qt6::${lib}> DESTINATION .)
endforeach()
foreach(plugin platforms/QWindowsIntegrationPlugin styles/QWindowsVistaStylePlugin
               imageformats/QJpegPlugin imageformats/QGifPlugin imageformats/QICOPlugin)
  get_filename_component(folder ${plugin} DIRECTORY)
  get_filename_component(target ${plugin} NAME)
  if(TARGET Qt6::${target})
    install(FILES $<TARGET_FILE:Qt6::${target}> DESTINATION ${folder})
  endif()
endforeach()

# Qt's own texts in Russian (its buttons read "ОК" and "Отмена"): Debian's translations.
set(KEYVANE_QT_TRANSLATIONS /usr/share/qt6/translations CACHE PATH "Qt's .qm translations")
if(EXISTS ${KEYVANE_QT_TRANSLATIONS}/qtbase_ru.qm)
  install(FILES ${KEYVANE_QT_TRANSLATIONS}/qtbase_ru.qm DESTINATION translations)
else()
  message(WARNING "No qtbase_ru.qm in ${KEYVANE_QT_TRANSLATIONS}: Qt's buttons stay in English")
endif()

# The runtime the DLLs and the program were linked with, from the compiler that built them,
# without its debugging symbols (they are most of libstdc++'s size).
foreach(dll libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll)
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${dll}
                  OUTPUT_VARIABLE path OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT IS_ABSOLUTE "${path}" OR NOT EXISTS "${path}")
    message(FATAL_ERROR "The MinGW runtime ${dll} was not found (${path})")
  endif()
  set(stripped ${CMAKE_BINARY_DIR}/runtime/${dll})
  file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/runtime)
  execute_process(COMMAND ${CMAKE_STRIP} --strip-debug -o ${stripped} ${path} RESULT_VARIABLE r)
  if(NOT r EQUAL 0)
    file(COPY_FILE ${path} ${stripped})
  endif()
  install(FILES ${stripped} DESTINATION .)
endforeach()

# The licences: Qt's (LGPL 3 and the texts it refers to, with Debian's record of every bundled
# part), and the MinGW runtime's.
set(KEYVANE_QT_SOURCE "" CACHE PATH "Qt's source tree, for its licence texts")
if(KEYVANE_QT_SOURCE)
  install(FILES ${KEYVANE_QT_SOURCE}/LICENSES/LGPL-3.0-only.txt
                ${KEYVANE_QT_SOURCE}/LICENSES/GPL-3.0-only.txt
                ${KEYVANE_QT_SOURCE}/LICENSES/GPL-2.0-only.txt
          DESTINATION licenses/qt)
  install(FILES ${KEYVANE_QT_SOURCE}/debian/copyright DESTINATION licenses/qt
          RENAME copyright.txt)
endif()
# Debian's records of the cross compiler's runtime (a native kit carries its own).
foreach(doc gcc-mingw-w64-base mingw-w64-common)
  if(EXISTS /usr/share/doc/${doc}/copyright)
    install(FILES /usr/share/doc/${doc}/copyright DESTINATION licenses/${doc} RENAME copyright.txt)
  endif()
endforeach()

# CPack's NSIS script, with Russian as its one language, 64-bit and Unicode, no PATH page, the
# few texts of its own in Russian, and what a desk's administrator expects of an installer
# (installer.nsh). Made from the template of the CMake that runs.
include(${PROJECT_SOURCE_DIR}/cmake/owner.cmake)
set(template_in ${CMAKE_ROOT}/Modules/Internal/CPack/NSIS.template.in)
file(READ ${template_in} nsis)
# Each change fails the configuration when the template no longer has what it replaces.
function(kv_nsis_replace from to)
  string(FIND "${nsis}" "${from}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "${template_in}: no \"${from}\"; the installer's changes need a look")
  endif()
  string(REPLACE "${from}" "${to}" replaced "${nsis}")
  set(nsis "${replaced}" PARENT_SCOPE)
endfunction()
string(REGEX REPLACE "[ \t]*!insertmacro MUI_LANGUAGE \"[A-Za-z]+\"[^\n]*\n" "" nsis "${nsis}")
kv_nsis_replace(";Languages\n" ";Languages\n\n  !insertmacro MUI_LANGUAGE \"Russian\"\n")
kv_nsis_replace("  Page custom InstallOptionsPage\n" "")
kv_nsis_replace("@CPACK_NSIS_PACKAGE_NAME@ is already installed. $\\n$\\nDo you want to uninstall the old version before installing the new one?"
                "@CPACK_NSIS_PACKAGE_NAME@ уже установлена. $\\n$\\nУдалить прежнюю версию перед установкой новой?")
kv_nsis_replace("\"Uninstall failed.\"" "\"Не удалось удалить прежнюю версию.\"")
kv_nsis_replace("\"Install Options\" \"Choose options for installing @CPACK_NSIS_PACKAGE_NAME@\""
                "\"Параметры установки\" \"Параметры установки @CPACK_NSIS_PACKAGE_NAME@\"")
# Before anything else: a newer version installed is replaced only when the user says so.
kv_nsis_replace("Function .onInit\n" "Function .onInit\n  Call KeyvaneRefuseDowngrade\n")
# The old version's uninstaller runs in its own folder (_?=), where it cannot remove itself:
# its exit code is checked, and then the file and the folder go too (the new version may go
# into another folder).
kv_nsis_replace("  ExecWait '\"$0\" /S _?=$3' ;Do not copy the uninstaller to a temp file\n\n  IfErrors uninst_failed inst\n"
                "  ExecWait '\"$0\" /S _?=$3' $4 ;Do not copy the uninstaller to a temp file\n\n  IfErrors uninst_failed\n  StrCmp $4 0 0 uninst_failed\n  Push $3\n  Call KeyvaneRemoveOldFolder\n  Goto inst\n")
# The uninstaller's shortcut in the Start menu is named in Russian, as the rest of the menu
# reads ("Удалить Keyvane"); the uninstaller deletes it by that name.
kv_nsis_replace("\\Uninstall.lnk\"" "\\Удалить Keyvane.lnk\"")
# NoRepair and NoModify are numbers to Windows (REG_DWORD): installer.nsh writes them, not the
# template's text values.
kv_nsis_replace("  Push \"NoRepair\"\n  Push \"1\"\n  Call ConditionalAddToRegistry\n" "")
kv_nsis_replace("  Push \"NoModify\"\n  Push \"1\"\n  Call ConditionalAddToRegistry\n" "")
# The "Add to path" section pushes a folder for a path option this installer does not offer.
kv_nsis_replace("Section \"-Add to path\"\n  Push $INSTDIR\\bin\n" "Section \"-Add to path\"\n")
# "Target amd64-unicode" comes first after the template's opening comment line (which carries
# the mark of its UTF-8 text): a 64-bit installer for the 64-bit program, whose Russian texts
# are Unicode whatever the desk's code page.
string(FIND "${nsis}" "\n" eol)
string(SUBSTRING "${nsis}" 0 ${eol} first)
math(EXPR eol "${eol} + 1")
string(SUBSTRING "${nsis}" ${eol} -1 rest)
file(WRITE ${CMAKE_BINARY_DIR}/nsis/NSIS.template.in "${first}\nTarget amd64-unicode\n${rest}")
configure_file(${CMAKE_ROOT}/Modules/Internal/CPack/NSIS.InstallOptions.ini.in
               ${CMAKE_BINARY_DIR}/nsis/NSIS.InstallOptions.ini.in COPYONLY)
list(PREPEND CMAKE_MODULE_PATH ${CMAKE_BINARY_DIR}/nsis)

# The licence page shows the text as it stands: each paragraph of LICENSE.txt (hard-wrapped for
# reading in a text editor) becomes one line that the page wraps at its own width. The page
# reads UTF-8 by its byte-order mark.
file(READ ${here}/LICENSE.txt licence)
string(REGEX REPLACE "\r" "" licence "${licence}")
string(REGEX REPLACE "\n\n+" "\r" licence "${licence}") # \r: between paragraphs
string(REPLACE "\n" " " licence "${licence}")
string(REPLACE "\r" "\r\n\r\n" licence "${licence}")
string(ASCII 239 187 191 bom)
file(WRITE ${CMAKE_BINARY_DIR}/nsis/LICENSE.txt "${bom}${licence}")

set(CPACK_GENERATOR NSIS)
set(CPACK_PACKAGE_NAME Keyvane)
set(CPACK_PACKAGE_VENDOR "${KEYVANE_PUBLISHER}") # Publisher in Add/Remove Programs
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Станция карт электронной системы шкафчиков")
set(CPACK_PACKAGE_FILE_NAME keyvane-${PROJECT_VERSION}-setup)
set(CPACK_PACKAGE_INSTALL_DIRECTORY Keyvane)
set(CPACK_PACKAGE_INSTALL_REGISTRY_KEY Keyvane)
set(CPACK_RESOURCE_FILE_LICENSE ${CMAKE_BINARY_DIR}/nsis/LICENSE.txt)
set(CPACK_NSIS_PACKAGE_NAME Keyvane)
set(CPACK_NSIS_DISPLAY_NAME Keyvane)
set(CPACK_NSIS_INSTALL_ROOT "$PROGRAMFILES64")
set(CPACK_NSIS_MUI_ICON ${CMAKE_SOURCE_DIR}/res/win32/keyvane.ico)
set(CPACK_NSIS_MUI_UNIICON ${CMAKE_SOURCE_DIR}/res/win32/keyvane.ico)
# The wizard's pictures are the program's icon (res/win32/make_pictures.py); its bottom line
# names the program, not the installer system (installer.nsh).
set(CPACK_NSIS_MUI_WELCOMEFINISHPAGE_BITMAP ${CMAKE_SOURCE_DIR}/res/win32/wizard.bmp)
set(CPACK_NSIS_MUI_UNWELCOMEFINISHPAGE_BITMAP ${CMAKE_SOURCE_DIR}/res/win32/wizard.bmp)
set(CPACK_NSIS_MUI_HEADERIMAGE ${CMAKE_SOURCE_DIR}/res/win32/wizard-header.bmp)
set(CPACK_NSIS_INSTALLED_ICON_NAME keyvane.exe) # the icon in Add/Remove Programs
set(CPACK_NSIS_ENABLE_UNINSTALL_BEFORE_INSTALL ON)
set(CPACK_NSIS_UNINSTALL_NAME Uninstall)
set(CPACK_NSIS_MANIFEST_DPI_AWARE ON)
# (Single quotes: CPack's own configuration file takes double quotes apart.)
set(CPACK_NSIS_DEFINES "!define KEYVANE_VERSION '${PROJECT_VERSION}'\n  !include '${here}/installer.nsh'")
# The program sits in the folder itself (not in CPack's bin\): the Start-menu shortcut and the
# finish page's "Запустить Keyvane" are installer.nsh's own, and start it there, with that folder
# as the working folder.
set(CPACK_NSIS_CREATE_ICONS_EXTRA "  Call KeyvaneCreateShortcut")
set(CPACK_NSIS_DELETE_ICONS_EXTRA "  Call un.KeyvaneDeleteShortcut")
set(CPACK_NSIS_EXTRA_INSTALL_COMMANDS "  Call KeyvaneRegisterUninstall")
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/package)
include(CPack)
