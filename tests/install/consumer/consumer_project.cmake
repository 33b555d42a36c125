# Camera programs outside the project, built on the installed SDK through its CMake package (the
# install test copies this file to a project folder as CMakeLists.txt): a C program, and a C++
# program that states no standard, so the package must bring the one its headers need.
cmake_minimum_required(VERSION 3.25)
project(zercam_consumer C CXX)
find_package(zercam 0.1 REQUIRED)
add_executable(log_consumer log_consumer.c)
target_link_libraries(log_consumer PRIVATE zercam::vov_core zercam::vov_audio)
add_executable(vez_consumer vez_consumer.cpp)
target_link_libraries(vez_consumer PRIVATE zercam::vez_core)
