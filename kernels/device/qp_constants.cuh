// The Poseidon2 tables of the device code, as value lists: each runtime
// module defines its own constant symbols from them (qp_module_symbols.inc,
// qp_folded_symbols.inc), and the prime image its own tables. The value
// lists are the same tables as the host hash in src/pow; the kernel tests
// compare the two implementations end to end.
#pragma once

#include "gl_portable.cuh"

// Row r = round r, 12 lanes each.
#define QP_RC_EXT_INIT_VALUES \
  0xc002e770975b1607ull, 0xbca51a8dfe14593aull, 0x72938dfbe774f7f9ull, 0xe4f2fe29e03234acull, 0xd5e0ba2f541b6449ull, \
      0xec33b868f3cc46c1ull, 0x486dcb55419d475aull, 0x6c1cb2a358cc24f1ull, 0xe3f30d509a1436bbull, \
      0xd9a64f068dca7c29ull, 0xe59b3f57aabba1aeull, 0x2a3dd4505b478fdcull, 0xada1f8dc7676ed25ull, \
      0x2711aa8b5509d516ull, 0x4ae6acd0c9c92897ull, 0x56eb3d6b5256d67aull, 0x1f7a9d55923bf51eull, \
      0x3600427d397a7f68ull, 0xe5076df75b72c3d0ull, 0xfcd59aa12c6090adull, 0xcd895e8c68b57a9eull, \
      0x41df7ef9d730ae3eull, 0xee3e2b889abe977dull, 0xd29bb7edbeb9c405ull, 0x7d5c08eef608e382ull, \
      0x89ae889caaf0802cull, 0xb35a8e976d2af617ull, 0xdb14234eafaf5173ull, 0x78f04462d48b1c98ull, \
      0x265293b0e47ce88aull, 0x999a649b69b9d32full, 0x64b0a186698e01d3ull, 0xee0b22d0dfae8bb8ull, \
      0x4fd53e50ca04a7eeull, 0x5762bfe181f25047ull, 0xf51593e2beb5e3bdull, 0x1e5e2b5760e32477ull, \
      0x622462a1f9aaaeedull, 0xaa284b3ecdb222aeull, 0x63c8e72f542bf3fcull, 0x3ba588cacb43b5e0ull, \
      0x23eda6f3c99150ddull, 0xaad3bea4baac9a5aull, 0xe9da8d699b94184aull, 0xcdb13f4cd93e024cull, \
      0x902cbd0956f655e3ull, 0x5b4e40ffc759532full, 0xde795c20a2357af7ull

#define QP_RC_EXT_TERM_VALUES \
  0x7b72c539e0ea4c6eull, 0x144573dae2ce9976ull, 0x802028b68f35fc88ull, 0x6d36c5022c4fe7c2ull, 0xa205d0ffa9b9def3ull, \
      0xf6e7e38b1ea6ba2full, 0x34f7909ae5258d64ull, 0xb0464d9d77b97fcaull, 0x64ddb9d5de7e00a6ull, \
      0x0ed0d75c27975d97ull, 0x1cbb36f11127338bull, 0x6673e505cfd0b6baull, 0x605f902830872e01ull, \
      0x3fd5eb927e95fe4full, 0xe81025b5a24c69cdull, 0xf7d0ce75de23f74eull, 0xf39942b6a8585089ull, \
      0x6d808a08f7b71df6ull, 0xf8806b6588f49a8bull, 0x57df2d8c2a32107aull, 0x16e7c2074d654a2dull, \
      0x213de241fcf33835ull, 0xb0f2b8905a0976f6ull, 0xd8e3cf2bbd355417ull, 0xe498691679d9330full, \
      0x763b45d2a3821b28ull, 0x0908bf65eb0a1f0dull, 0x7691eb2d194b24f4ull, 0x0e43551233ae13b2ull, \
      0x93c393dbfc2fe76full, 0x98f607485d48cdeaull, 0xe3d95f30309819c0ull, 0x1ef581a93eaf6acfull, \
      0x0b24c1b7a030fca4ull, 0x624370be5670b327ull, 0x5f1e28615a11e486ull, 0xfe04051f909e042bull, \
      0x7257e5b147fd3803ull, 0xe6ae134bb82f2e78ull, 0x5711fd5cf4784511ull, 0xf83a42660c08c0bcull, \
      0x2cd8c96d9a3ce855ull, 0x7d2ffb1bb0e17271ull, 0x85ae1528caea3811ull, 0x52a345d5c7adb0b8ull, \
      0x504c4c51f3faee94ull, 0xbce34a649cfccaf9ull, 0xe0a3389266fb6dc9ull

#define QP_RC_INT_VALUES \
  0x97f7798a784ad863ull, 0xd1d2bf082f60d4f0ull, 0x69a377a79f9ad206ull, 0xa9d06906a3858e24ull, 0x295275001eede5b5ull, \
      0x5874e441117bd746ull, 0x8a084bbba8ed86ccull, 0x3defd7645cde6425ull, 0x3998cfe6871cc137ull, \
      0x3e52ef8bca48314aull, 0x964a209f85dc9eccull, 0x3fcc9ee82cc4577eull, 0x8e79b4a5d0096d6dull, \
      0x8492362ad2392556ull, 0xee72f470262574d6ull, 0x1e0e18496da2444aull, 0x0f3a74bf215eaac6ull, \
      0x1b061b76a1c0ded3ull, 0x192c42d86803d7a6ull, 0xf6d49ff997ae0260ull, 0x3ec372e7a0fa3786ull, \
      0x5538cdf4f23445d3ull

#define QP_DIAG_VALUES \
  0xc3b6c08e23ba9300ull, 0xd84b5de94a324fb6ull, 0x0d0c371c5b35b84full, 0x7964f570e7188037ull, 0x5daf18bbd996604bull, \
      0x6743bc47b9595257ull, 0x5528b9362c59bb70ull, 0xac45e25b7127b68bull, 0xa2077d7dfbb606b5ull, \
      0xf3faac6faee378aeull, 0x0c6388b51545e883ull, 0xd27dbb6944917b60ull

// QP_RC_INT shifted by one round, 0 last: the unrolled modules add round
// r + 1's internal constant inside round r's update of lane 0.
#define QP_RC_INT_NEXT_VALUES \
  0xd1d2bf082f60d4f0ull, 0x69a377a79f9ad206ull, 0xa9d06906a3858e24ull, 0x295275001eede5b5ull, 0x5874e441117bd746ull, \
      0x8a084bbba8ed86ccull, 0x3defd7645cde6425ull, 0x3998cfe6871cc137ull, 0x3e52ef8bca48314aull, \
      0x964a209f85dc9eccull, 0x3fcc9ee82cc4577eull, 0x8e79b4a5d0096d6dull, 0x8492362ad2392556ull, \
      0xee72f470262574d6ull, 0x1e0e18496da2444aull, 0x0f3a74bf215eaac6ull, 0x1b061b76a1c0ded3ull, \
      0x192c42d86803d7a6ull, 0xf6d49ff997ae0260ull, 0x3ec372e7a0fa3786ull, 0x5538cdf4f23445d3ull, \
      0x0000000000000000ull

// Row r (r = 0..2) = M_E^-1 (row r + 1 of QP_RC_EXT_INIT), row 3 zero, where
// M_E is the external linear layer. Since M_E(x) + c = M_E(x + M_E^-1 c),
// adding row r of this table before round r's linear layer leaves round
// r + 1's constants already added after it. (The tests check M_E of each
// row against the next round's constants with the host's linear layer.)
#define QP_FOLD_INIT_VALUES \
  0x3b6c0020f252cbabull, 0x366afdc7fe008e71ull, 0xf519e8e288e98c4cull, 0x77c5992e328c06faull, 0x1ca358a3e7155ac8ull, \
      0xdeac9d462e5edc9cull, 0x08615ea0ffcfcc1bull, 0x1b2338675ccac66aull, 0xa1e68f6bf9567669ull, \
      0x55dd09e179350429ull, 0xb5836df491f9c25eull, 0xabf836e89c15a7beull, 0xd9cb9652ad0896f9ull, \
      0xe03aea4bfe06683aull, 0xbfbca2d6fa155d54ull, 0x70419e807d3e7c9full, 0x15670e2e52fbdcc6ull, \
      0x1b11410b54b2b9f1ull, 0xcb7d71f3a5ea40bbull, 0x385b16e66000518bull, 0x076fe0137130f3b1ull, \
      0xf042a5b04472375eull, 0x094e73529a16b308ull, 0x0bff223b6b4ea842ull, 0xf4f8023bac2e8ad8ull, \
      0xf3bef5558c3e11d6ull, 0x586d5d08a6006470ull, 0x76d6acf53c723db2ull, 0x59159ee9741b23abull, \
      0xa47bff31c3475abfull, 0x351ba3bc583e5d92ull, 0xdcfd6cc6bf9fc996ull, 0x47e13c694aaa4467ull, \
      0x58272e275282d685ull, 0xf370b9bfcad90821ull, 0xb81b4566002eb6a8ull, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0

#define QP_FOLD_TERM_VALUES \
  0x1e9114c6e9d0f302ull, 0x3c753565e3d32c63ull, 0x10c7da6cc43a0661ull, 0xc25dc6c0a3a08a47ull, 0x1692bfd5d1953083ull, \
      0x3d65954e4ddfde09ull, 0xda7955db6dca7c85ull, 0x991188096432a6b7ull, 0xf3710509c4dd07beull, \
      0xbadd7f9e812934aeull, 0x4fdbda13312aa3c1ull, 0x14d939c6c573c6bdull, 0x6fb52c46f1d26805ull, \
      0xb5d796fca17cd93eull, 0xbb2d848cf4068af9ull, 0xe405770d42a99ff2ull, 0x58106cf42aaec45full, \
      0x2d0a48ca1ff815a1ull, 0x64e32ed19f1ecd29ull, 0x2dac2203643bd086ull, 0x4e5dee3179aa1fd2ull, \
      0xd030cb3dca6f5a95ull, 0xe4f4b14be857fc69ull, 0xe83e424788a772a4ull, 0xac1e2cd5987a4643ull, \
      0xc184c94e8346ec31ull, 0x3c27fd989b541ffcull, 0x52d8ee95a16b75b2ull, 0x86d84c8353a60e34ull, \
      0x23fcc37dfcc55accull, 0x3ae65dc1a113b523ull, 0x71749dcb3443c167ull, 0xc3989173402e3ab9ull, \
      0xfa355a178fee0e80ull, 0x28e80b41aff8b060ull, 0xe1b1a60a4e794204ull, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0
