# A text file of the source tree as Windows tools read one: every line ended by CR LF.
# cmake -DINPUT=file -DOUTPUT=file -P text_with_crlf.cmake
file(READ ${INPUT} text)
string(REPLACE "\r\n" "\n" text "${text}")
string(REPLACE "\n" "\r\n" text "${text}")
file(WRITE ${OUTPUT} "${text}")
