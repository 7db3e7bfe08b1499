# vidoria_facade: the core as the front ends see it, and nothing more.
#
# The front ends (vidoria-cli, vidoria) link this target alone. Its include folder holds
# only the public headers listed below, so an include of anything else (the input layer,
# the multiplexer, the IFO writer, FFmpeg's types through them) fails to build; the core's
# libraries come in for linking only, without their include folders.
set(VIDORIA_PUBLIC_HEADERS
  app/C_Etr.h app/C_LangPack.h app/C_Logger.h app/C_NetUpdater.h app/C_TextStorage.h
  app/Lang_Storageobj.h app/U_AppInstances.h app/U_BrowseTree.h app/U_CommandLine.h
  app/U_CompletionStatus.h app/U_DataFolders.h app/U_ExtensionFilter.h app/U_HttpGet.h
  app/U_LogConsts.h app/U_SizeText.h app/U_Versions.h
  burn/U_BurnEngines.h burn/U_BurnFolder.h burn/U_BurnSequence.h burn/U_EngineBase.h
  burn/U_IsoImage.h burn/U_MediaCheck.h
  common/D_QorPushPreview.h common/U_ChapterMark.h common/U_Collection.h common/U_Color.h common/U_Languages.h common/U_TimeText.h
  common/U_EncodeQuality.h common/U_FileFog.h common/U_FontDesc.h common/U_StreamPurpose.h
  engine/U_BuildTypes.h engine/U_DurationScan.h engine/U_Session.h engine/U_SubtitlePreview.h
  menus/U_MenuPreview.h
  platform/Bitmap32.h platform/CodePages.h platform/Dispatcher.h platform/KeyValueStore.h
  platform/MessageFormat.h platform/XdgPaths.h
  preview/U_AudioSink.h preview/U_Av_Audio_playback.h preview/U_FramePreview.h
  project/U_AuteurSettings.h project/U_ProjectFile.h project/U_VTHelper.h
  verify/U_VerifyReport.h
  workflow/U_BurnStep.h workflow/U_OriginalsStep.h workflow/U_WaitLoop.h workflow/U_Workflow.h)

# Links, not copies: an edit to a header is seen at once. The folder is made afresh so
# that a header taken off the list is gone from it.
set(facade_include ${PROJECT_BINARY_DIR}/facade-include)
file(REMOVE_RECURSE ${facade_include})
foreach(header ${VIDORIA_PUBLIC_HEADERS})
  get_filename_component(folder ${facade_include}/${header} DIRECTORY)
  file(MAKE_DIRECTORY ${folder})
  file(CREATE_LINK ${PROJECT_SOURCE_DIR}/src/${header} ${facade_include}/${header} SYMBOLIC)
endforeach()

add_library(vidoria_facade INTERFACE)
target_include_directories(vidoria_facade INTERFACE ${facade_include})
target_link_libraries(vidoria_facade INTERFACE fmt::fmt Threads::Threads
                      $<LINK_ONLY:vidoria_workflow> $<LINK_ONLY:vidoria_preview>)

# Each public header builds on its own with nothing but the public headers: one that
# includes a header off the list breaks the build here, not in a front end later.
set(facade_checks "")
foreach(header ${VIDORIA_PUBLIC_HEADERS})
  string(MAKE_C_IDENTIFIER ${header} name)
  set(check ${PROJECT_BINARY_DIR}/facade-check/${name}.cpp)
  file(CONFIGURE OUTPUT ${check} CONTENT "#include \"${header}\"\n" @ONLY)
  list(APPEND facade_checks ${check})
endforeach()
add_library(vidoria_facade_check OBJECT ${facade_checks})
target_link_libraries(vidoria_facade_check PRIVATE vidoria_facade)
