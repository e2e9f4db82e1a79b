! reformer: interfaces for Fortran hosts.
!
! The twelve routines of the model library and the six host services that a
! host must provide, with the library's calling convention: every argument by
! reference, 8-byte integers, reals as double precision, a logical as an
! 8-byte integer whose lowest bit is tested (use reformer_true and
! reformer_false), and the length of a character argument appended by value
! after all other arguments. Arguments a routine does not read are type(*):
! pass any variable.
!
! A host written in Fortran implements the host services as bind(C)
! procedures with exactly the interfaces in reformer_host_services (and links
! its executable so that they are visible to the loaded library).
module reformer
  use, intrinsic :: iso_c_binding, only: c_char, c_double, c_int64_t
  implicit none
  private
  public :: reformer_true, reformer_false
  public :: reformer_word_pressure, reformer_word_species, reformer_word_source
  public :: reformer_word_numerator, reformer_word_rate_coefficient, reformer_word_equilibrium
  public :: reformer_word_reactor_wide, reformer_word_parameters, reformer_word_copy
  public :: reformer_word_ratio, reformer_word_divisor, reformer_descriptor_words
  public :: QX_KIRNOX_UKINRATE, QX_KIRNOX_UKINGEQN, QX_KIRNOX_UKINCEQN, QX_KIRNOX_UKINREQN
  public :: calculator_interface
  public :: LTENDC, NETCALC, ISOMCALC, OCTCALC, REACT_AC, REACT_BC, REACT_CC, TST

  integer(c_int64_t), parameter :: reformer_true = -1_c_int64_t
  integer(c_int64_t), parameter :: reformer_false = 0_c_int64_t

  ! The descriptor's words, counted from 1: descriptor(n) holds a position of
  ! x. Words 1, 4 and 10 are read by no routine; word 3 has one role per routine.
  integer, parameter :: reformer_word_pressure = 2          ! P, the rates' pressure
  integer, parameter :: reformer_word_species = 3           ! c(1): species i at w3 + i - 1
  integer, parameter :: reformer_word_source = 3            ! the copy equation's source
  integer, parameter :: reformer_word_numerator = 3         ! the ratio equation's numerator
  integer, parameter :: reformer_word_rate_coefficient = 5  ! k
  integer, parameter :: reformer_word_equilibrium = 6       ! K
  integer, parameter :: reformer_word_reactor_wide = 7      ! g(1): g(j) at w7 + j - 1
  integer, parameter :: reformer_word_parameters = 8        ! p(1): p(n) at w8 + n - 1
  integer, parameter :: reformer_word_copy = 9              ! the copy, x(w9) = x(w3)
  integer, parameter :: reformer_word_ratio = 11            ! the ratio, x(w11) = x(w3) / x(w12)
  integer, parameter :: reformer_word_divisor = 12          ! the ratio equation's divisor
  integer, parameter :: reformer_descriptor_words = 12      ! words any routine may read

  interface
    subroutine QX_KIRNOX_UKINRATE(mode, unused2, unused3, unused4, reaction_type, reversible, &
                                  reverse_rate, reactant_count, reactants, unused10, &
                                  product_count, products, product_exponents, descriptor, x, &
                                  rate, jacobian, entry_count, structure, mode_length) &
        bind(C, name="QX_KIRNOX_UKINRATE")
      import :: c_char, c_double, c_int64_t
      character(kind=c_char), intent(in) :: mode(*)
      type(*), intent(in) :: unused2, unused3, unused4, unused10
      integer(c_int64_t), intent(in) :: reaction_type, reversible, reverse_rate
      integer(c_int64_t), intent(in) :: reactant_count, reactants(*), product_count, products(*)
      real(c_double), intent(in) :: product_exponents(*)
      integer(c_int64_t), intent(in) :: descriptor(*)
      real(c_double), intent(in) :: x(*)
      real(c_double), intent(inout) :: rate, jacobian(*)
      integer(c_int64_t), intent(inout) :: entry_count, structure(*)
      integer(c_int64_t), value :: mode_length
    end subroutine

    subroutine QX_KIRNOX_UKINGEQN(mode, unused2, unused3, descriptor, x, unused6, residuals, &
                                  jacobian, entry_count, equations, positions, mode_length) &
        bind(C, name="QX_KIRNOX_UKINGEQN")
      import :: c_char, c_double, c_int64_t
      character(kind=c_char), intent(in) :: mode(*)
      type(*), intent(in) :: unused2, unused3, unused6
      integer(c_int64_t), intent(in) :: descriptor(*)
      real(c_double), intent(inout) :: x(*), residuals(*), jacobian(*)
      integer(c_int64_t), intent(inout) :: entry_count, equations(*), positions(*)
      integer(c_int64_t), value :: mode_length
    end subroutine

    subroutine QX_KIRNOX_UKINCEQN(mode, unused2, unused3, unused4, descriptor, x, unused7, &
                                  residual, jacobian, entry_count, equations, positions, &
                                  mode_length) bind(C, name="QX_KIRNOX_UKINCEQN")
      import :: c_char, c_double, c_int64_t
      character(kind=c_char), intent(in) :: mode(*)
      type(*), intent(in) :: unused2, unused3, unused4, unused7
      integer(c_int64_t), intent(in) :: descriptor(*)
      real(c_double), intent(inout) :: x(*), residual, jacobian(*)
      integer(c_int64_t), intent(inout) :: entry_count, equations(*), positions(*)
      integer(c_int64_t), value :: mode_length
    end subroutine

    subroutine QX_KIRNOX_UKINREQN(mode, unused2, unused3, unused4, unused5, descriptor, x, &
                                  unused8, residual, jacobian, entry_count, equations, positions, &
                                  mode_length) bind(C, name="QX_KIRNOX_UKINREQN")
      import :: c_char, c_double, c_int64_t
      character(kind=c_char), intent(in) :: mode(*)
      type(*), intent(in) :: unused2, unused3, unused4, unused5, unused8
      integer(c_int64_t), intent(in) :: descriptor(*)
      real(c_double), intent(inout) :: x(*), residual, jacobian(*)
      integer(c_int64_t), intent(inout) :: entry_count, equations(*), positions(*)
      integer(c_int64_t), value :: mode_length
    end subroutine
  end interface

  ! The eight calculator models share one argument list: -, -, x, f, mode.
  abstract interface
    subroutine calculator_interface(unused1, unused2, x, f, mode) bind(C)
      import :: c_double, c_int64_t
      type(*), intent(in) :: unused1, unused2
      real(c_double), intent(in) :: x(*)
      real(c_double), intent(inout) :: f(*)
      integer(c_int64_t), intent(inout) :: mode
    end subroutine
  end interface
  procedure(calculator_interface), bind(C, name="LTENDC") :: LTENDC
  procedure(calculator_interface), bind(C, name="NETCALC") :: NETCALC
  procedure(calculator_interface), bind(C, name="ISOMCALC") :: ISOMCALC
  procedure(calculator_interface), bind(C, name="OCTCALC") :: OCTCALC
  procedure(calculator_interface), bind(C, name="REACT_AC") :: REACT_AC
  procedure(calculator_interface), bind(C, name="REACT_BC") :: REACT_BC
  procedure(calculator_interface), bind(C, name="REACT_CC") :: REACT_CC
  procedure(calculator_interface), bind(C, name="TST") :: TST
end module reformer

! The host services a host provides, as the library calls them. A Fortran
! host implements each as a bind(C) procedure with the same name and
! arguments; this module documents and checks those interfaces.
module reformer_host_services
  use, intrinsic :: iso_c_binding, only: c_char, c_double, c_int64_t
  implicit none
  abstract interface
    subroutine host_char_interface(result, result_length, keyword, keyword_length) bind(C)
      import :: c_char, c_int64_t
      character(kind=c_char), intent(out) :: result(*)
      integer(c_int64_t), value :: result_length
      character(kind=c_char), intent(in) :: keyword(*)
      integer(c_int64_t), value :: keyword_length
    end subroutine
    subroutine host_modlinit_interface(word, name, word_a, word_b, word_c, mode, name_length) bind(C)
      import :: c_char, c_int64_t
      integer(c_int64_t), intent(inout) :: word, word_a, word_b, word_c, mode
      character(kind=c_char), intent(inout) :: name(*)
      integer(c_int64_t), value :: name_length
    end subroutine
    function host_dsqrt_interface(x) result(root) bind(C)
      import :: c_double
      real(c_double), intent(in) :: x
      real(c_double) :: root
    end function
    function host_dexp_interface(x) result(power) bind(C)
      import :: c_double
      real(c_double), intent(in) :: x
      real(c_double) :: power
    end function
    subroutine host_get_z_interface(z) bind(C)
      import :: c_double
      real(c_double), intent(out) :: z
    end subroutine
    subroutine host_extpow_interface(base, exponent, value, d_base, d_exponent, tolerance, &
                                     want_derivatives) bind(C)
      import :: c_double, c_int64_t
      real(c_double), intent(in) :: base, exponent, tolerance
      real(c_double), intent(inout) :: value, d_base, d_exponent
      integer(c_int64_t), intent(in) :: want_derivatives
    end subroutine
  end interface
end module reformer_host_services
