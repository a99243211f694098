# modplay's run and the front-end pieces every front end shares, which need no terminal and no
# sound device of their own: the program and its plan, the run on the host's session, the module
# checks, the staging folder, the status line, --info's lines, the listener's seeks and the live
# view. The native build makes them a library of their own (modplay/CMakeLists.txt); the web
# module page compiles them as they are (web/CMakeLists.txt).
set(MODPLAY_RUN_SOURCES info.cpp listener_seeks.cpp live_view.cpp memory_fit.cpp mod_run.cpp module_check.cpp
                        program.cpp song_director.cpp song_plan.cpp staging.cpp status_line.cpp text.cpp)
