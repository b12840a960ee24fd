# Before clang 16, a class may not choose among constrained destructors: clang takes the first one
# declared. libstdc++ 12's <expected> declares a defaulted destructor first and a constrained one
# after it, so every std::expected of a non-trivial type (std::string, …) has a deleted destructor
# under clang 14; the header also hides itself behind the concepts level that clang 14 does not
# announce. The fuzz build therefore compiles against a copy of that header with one destructor
# that always runs (a no-op for trivial members) and the C++20 concepts check clang 14 passes.
# Everything else of the header is the system's own, read at configure time.

function(quorvane_expected_for_old_clang target)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang" OR CMAKE_CXX_COMPILER_VERSION VERSION_GREATER_EQUAL 16)
    return()
  endif()
  set(source "")
  foreach(dir ${CMAKE_CXX_IMPLICIT_INCLUDE_DIRECTORIES})
    if(EXISTS "${dir}/expected" AND EXISTS "${dir}/variant")
      set(source "${dir}/expected")
      break()
    endif()
  endforeach()
  if(NOT source)
    message(FATAL_ERROR "no <expected> of the C++ library among ${CMAKE_CXX_IMPLICIT_INCLUDE_DIRECTORIES}")
  endif()
  file(READ "${source}" text)

  set(guard_old "#if __cplusplus > 202002L && __cpp_concepts >= 202002L")
  set(guard_new "#if __cplusplus > 202002L && __cpp_concepts >= 201907L")
  # expected<T, E>, then expected<void, E>
  set(dtor_old_1 "      constexpr ~expected() = default;

      constexpr ~expected()
      requires (!is_trivially_destructible_v<_Tp>)
	    || (!is_trivially_destructible_v<_Er>)
      {")
  set(dtor_old_2 "      constexpr ~expected() = default;

      constexpr ~expected() requires (!is_trivially_destructible_v<_Er>)
      {")
  set(dtor_new "      constexpr ~expected()
      {")
  foreach(piece guard_old dtor_old_1 dtor_old_2)
    string(FIND "${text}" "${${piece}}" at)
    if(at EQUAL -1)
      message(FATAL_ERROR "${source} is not the libstdc++ 12 header this build knows how to adapt for clang "
                          "${CMAKE_CXX_COMPILER_VERSION}; use clang 16 or later")
    endif()
  endforeach()
  string(REPLACE "${guard_old}" "${guard_new}" text "${text}")
  string(REPLACE "${dtor_old_1}" "${dtor_new}" text "${text}")
  string(REPLACE "${dtor_old_2}" "${dtor_new}" text "${text}")

  set(dir "${CMAKE_BINARY_DIR}/expected-for-clang14")
  # Written only when it changes, so a new configure run does not rebuild everything.
  file(WRITE "${dir}/expected.new" "${text}")
  file(COPY_FILE "${dir}/expected.new" "${dir}/expected" ONLY_IF_DIFFERENT)
  file(REMOVE "${dir}/expected.new")
  set_property(DIRECTORY "${PROJECT_SOURCE_DIR}" APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${source}")
  target_include_directories(${target} SYSTEM BEFORE PUBLIC "${dir}")
endfunction()
