# Version resources and application manifests of the Windows build, made from the one project
# version. kestrun_add_resources(target FILE name DESCRIPTION text TYPE VFT_APP|VFT_DLL
# [MANIFEST] [COMMON_CONTROLS]) adds a generated .rc file to the target.
function(kestrun_add_resources target)
  cmake_parse_arguments(RC "MANIFEST;COMMON_CONTROLS" "FILE;DESCRIPTION;TYPE" "" ${ARGN})
  if(NOT WIN32)
    return()
  endif()
  set(KESTRUN_RC_FILE ${RC_FILE})
  set(KESTRUN_RC_DESCRIPTION ${RC_DESCRIPTION})
  set(KESTRUN_RC_TYPE ${RC_TYPE})
  get_filename_component(KESTRUN_RC_NAME ${RC_FILE} NAME_WE)
  set(KESTRUN_RC_MANIFEST "")
  set(KESTRUN_RC_DEPENDENCY "")
  set(folder ${CMAKE_CURRENT_BINARY_DIR}/resources-${target})
  if(RC_COMMON_CONTROLS)
    set(KESTRUN_RC_DEPENDENCY "
  <dependency>
    <dependentAssembly>
      <assemblyIdentity type=\"win32\" name=\"Microsoft.Windows.Common-Controls\" version=\"6.0.0.0\" processorArchitecture=\"*\" publicKeyToken=\"6595b64144ccf1df\" language=\"*\"/>
    </dependentAssembly>
  </dependency>")
  endif()
  if(RC_MANIFEST)
    configure_file(${PROJECT_SOURCE_DIR}/cmake/resources/program.manifest.in
      ${folder}/${KESTRUN_RC_NAME}.manifest @ONLY)
    # Resource type 24 (RT_MANIFEST), name 1: the manifest Windows reads when it starts a program.
    set(KESTRUN_RC_MANIFEST "1 24 \"${folder}/${KESTRUN_RC_NAME}.manifest\"")
  endif()
  configure_file(${PROJECT_SOURCE_DIR}/cmake/resources/version.rc.in ${folder}/version.rc @ONLY)
  target_sources(${target} PRIVATE ${folder}/version.rc)
endfunction()
