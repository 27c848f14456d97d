# Writes the checksum ccache takes for the test programs' precompiled
# header (pch_external_checksum): a digest of the header's preprocessed text,
# which names no folder of the clone, where the header file itself does.
# -DCOMPILER= -DHEADER= -DOUT=
execute_process(COMMAND ${COMPILER} -std=c++20 -pthread -E -P -x c++-header ${HEADER}
                OUTPUT_VARIABLE text ERROR_VARIABLE errors RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "Preprocessing ${HEADER} failed: ${errors}")
endif()
string(SHA256 digest "${text}")
file(WRITE ${OUT} "${digest}\n")
