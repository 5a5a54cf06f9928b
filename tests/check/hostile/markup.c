/* pellit's first line, then one that would break a page, a JSON document or
   XML if it were not escaped: markup, a CDATA end, quotes, a control byte, and
   bytes that are no UTF-8. */
#include <stdio.h>

int main(void)
{
    puts("The execution of main function( or main thread ) is paused");
    puts("Input is : <script>alert(1)</script> & ]]> \"quoted\" 'single' \x01 \xff\xfe end");
    return 0;
}
