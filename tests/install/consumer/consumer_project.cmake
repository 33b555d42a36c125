# A camera program outside the project, built on the installed SDK through its CMake package
# (the install test copies this file to a project folder as CMakeLists.txt).
cmake_minimum_required(VERSION 3.25)
project(zercam_consumer C)
find_package(zercam 0.1 REQUIRED)
add_executable(log_consumer log_consumer.c)
target_link_libraries(log_consumer PRIVATE zercam::vov_core zercam::vov_audio)
