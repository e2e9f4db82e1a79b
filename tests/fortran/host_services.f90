! A host written in Fortran: the six host services, implemented as bind(C)
! procedures under the names the library calls, with a little recording.
module fortran_host
  use, intrinsic :: iso_c_binding
  use reformer_host_services
  implicit none
  character(len=80) :: mdl_text = 'FORTRAN-HOST-MODEL'
  character(len=7) :: names(20) = ''  ! the name handed over at each handshake
  integer(c_int64_t) :: handshakes = 0, last_word = 0
  real(c_double) :: host_z = 0.75d0
contains
  subroutine host_char(result, result_length, keyword, keyword_length) bind(C, name="HOST_CHAR")
    character(kind=c_char), intent(out) :: result(*)
    integer(c_int64_t), value :: result_length
    character(kind=c_char), intent(in) :: keyword(*)
    integer(c_int64_t), value :: keyword_length
    character(len=80) :: text
    integer(c_int64_t) :: i
    text = '.'
    if (keyword_length == 3) then
      if (keyword(1) == 'M' .and. keyword(2) == 'D' .and. keyword(3) == 'L') text = mdl_text
    end if
    do i = 1, result_length
      result(i) = text(i:i)
    end do
  end subroutine

  subroutine host_modlinit(word, name, word_a, word_b, word_c, mode, name_length) &
      bind(C, name="HOST_MODLINIT")
    integer(c_int64_t), intent(inout) :: word, word_a, word_b, word_c, mode
    character(kind=c_char), intent(inout) :: name(*)
    integer(c_int64_t), value :: name_length
    integer :: i
    handshakes = handshakes + 1
    last_word = word
    if (handshakes <= size(names)) then
      do i = 1, int(name_length)
        names(handshakes)(i:i) = name(i)
      end do
    end if
    if (.false.) word_a = word_b + word_c + mode
  end subroutine

  function host_dsqrt(x) result(root) bind(C, name="HOST_DSQRT")
    real(c_double), intent(in) :: x
    real(c_double) :: root
    root = sqrt(x)
  end function

  function host_dexp(x) result(power) bind(C, name="HOST_DEXP")
    real(c_double), intent(in) :: x
    real(c_double) :: power
    power = exp(x)
  end function

  subroutine host_get_z(z) bind(C, name="HOST_GET_Z")
    real(c_double), intent(out) :: z
    z = host_z
  end subroutine

  ! A plain power: the test keeps every base above the tolerance.
  subroutine host_extpow(base, exponent, value, d_base, d_exponent, tolerance, want_derivatives) &
      bind(C, name="HOST_EXTPOW")
    real(c_double), intent(in) :: base, exponent, tolerance
    real(c_double), intent(inout) :: value, d_base, d_exponent
    integer(c_int64_t), intent(in) :: want_derivatives
    if (tolerance /= 1.0d-4) stop 'HOST_EXTPOW: tolerance is not 1.0e-4'
    value = base**exponent
    if (iand(want_derivatives, 1_c_int64_t) /= 0) then
      d_base = exponent * base**(exponent - 1.0d0)
      d_exponent = value * log(base)
    end if
  end subroutine

  ! Compile-time check that the services match the interfaces the library expects.
  subroutine check_interfaces()
    procedure(host_char_interface), pointer :: c
    procedure(host_modlinit_interface), pointer :: m
    procedure(host_dsqrt_interface), pointer :: s
    procedure(host_dexp_interface), pointer :: e
    procedure(host_get_z_interface), pointer :: z
    procedure(host_extpow_interface), pointer :: p
    c => host_char
    m => host_modlinit
    s => host_dsqrt
    e => host_dexp
    z => host_get_z
    p => host_extpow
  end subroutine
end module fortran_host
