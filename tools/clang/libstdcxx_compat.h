// Forced into every translation unit when the compiler is clang (see the
// top-level CMakeLists.txt).
//
// libstdc++ 12 offers <expected> only when the compiler announces the C++20
// concepts level that conditionally trivial special members need. Clang 16
// implements that feature but still announces the older level, so the
// header would come out empty; announcing the level it implements makes it
// usable. Newer compilers announce it themselves and see no change.
#pragma once

#if defined(__clang__) && defined(__cpp_concepts) && __cpp_concepts < 202002L
#undef __cpp_concepts
#define __cpp_concepts 202002L
#endif
