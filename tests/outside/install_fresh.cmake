# cmake -DBUILD_DIR=<build> -DPREFIX=<prefix> -P install_fresh.cmake
# Installs the build into an emptied prefix, so nothing of an earlier install
# can stand in for what this one lacks.
file(REMOVE_RECURSE ${PREFIX})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${PREFIX}
                COMMAND_ERROR_IS_FATAL ANY)
